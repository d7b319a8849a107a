// libcurl is opened when a message is first sent, not at process start: with its TLS, Kerberos and
// LDAP dependencies it is about thirty shared objects that every launch relocated for nothing.
// Each function the project calls is defined here with libcurl's prototype and forwards to the
// library's symbol, looked up once. A library that cannot be opened makes the calls fail with
// CURLE_FAILED_INIT (or a null handle), with the reason logged once.
#define CURL_DISABLE_TYPECHECK // the typecheck macros would hide our definition of curl_easy_setopt
#include <curl/curl.h>

#include <cstdarg>

#include "platform/foundation/LazyLibrary.h"

namespace {

// libcurl's binary interface has kept this name since 2006.
constexpr char const* kSoname = "libcurl.so.4";

void* symbol(char const* name)
{
    static foundation::LazyLibrary library(kSoname, "mail");
    return library.symbol(name);
}

template <typename Function>
Function resolve(char const* name)
{
    return reinterpret_cast<Function>(symbol(name));
}

} // namespace

extern "C" CURLcode curl_global_init(long flags)
{
    static auto const function = resolve<CURLcode (*)(long)>("curl_global_init");
    return function ? function(flags) : CURLE_FAILED_INIT;
}

extern "C" CURL* curl_easy_init(void)
{
    static auto const function = resolve<CURL* (*)()>("curl_easy_init");
    return function ? function() : nullptr;
}

// The argument's type follows from the option's number, as libcurl itself reads it.
extern "C" CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...)
{
    static auto const function = resolve<CURLcode (*)(CURL*, CURLoption, ...)>("curl_easy_setopt");
    if (!function)
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = function(handle, option, va_arg(arguments, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = function(handle, option, va_arg(arguments, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        result = function(handle, option, va_arg(arguments, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        result = function(handle, option, va_arg(arguments, curl_off_t));
    else
        result = function(handle, option, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}

extern "C" CURLcode curl_easy_perform(CURL* handle)
{
    static auto const function = resolve<CURLcode (*)(CURL*)>("curl_easy_perform");
    return function ? function(handle) : CURLE_FAILED_INIT;
}

extern "C" void curl_easy_cleanup(CURL* handle)
{
    static auto const function = resolve<void (*)(CURL*)>("curl_easy_cleanup");
    if (function)
        function(handle);
}

extern "C" char const* curl_easy_strerror(CURLcode code)
{
    static auto const function = resolve<char const* (*)(CURLcode)>("curl_easy_strerror");
    return function ? function(code) : "the mail library could not be opened";
}

extern "C" curl_slist* curl_slist_append(curl_slist* list, char const* text)
{
    static auto const function = resolve<curl_slist* (*)(curl_slist*, char const*)>("curl_slist_append");
    return function ? function(list, text) : nullptr;
}

extern "C" void curl_slist_free_all(curl_slist* list)
{
    static auto const function = resolve<void (*)(curl_slist*)>("curl_slist_free_all");
    if (function)
        function(list);
}
