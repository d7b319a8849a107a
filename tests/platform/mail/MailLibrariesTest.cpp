// libcurl and GMime stay out of a process until a message is composed or sent: the check runs in a
// fresh copy of this test program, since an earlier test in this one may have opened them already.
#include <curl/curl.h>
#include <gmime/gmime.h>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

bool curlLoaded() { return testing_support::libraryLoaded("libcurl.so.4"); }

} // namespace

// Run only by the test below, in a process of its own.
TEST(MailLibrariesChild, DISABLED_OpenedOnFirstUse)
{
    ASSERT_FALSE(testing_support::libraryLoaded("libgmime-3.0.so.0"));
    ASSERT_FALSE(curlLoaded());

    g_mime_init();
    EXPECT_TRUE(testing_support::libraryLoaded("libgmime-3.0.so.0"));
    GMimeMessage* message = g_mime_message_new(TRUE);
    ASSERT_NE(message, nullptr);
    g_mime_message_set_subject(message, "Hello", nullptr);
    EXPECT_TRUE(GMIME_IS_OBJECT(message));
    g_object_unref(message);
    EXPECT_FALSE(curlLoaded());

    CURL* handle = curl_easy_init();
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(curlLoaded());
    // Each kind of option argument passes through: a long, a string, a function.
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_TIMEOUT, 5L), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_URL, "smtp://127.0.0.1:1"), CURLE_OK);
    size_t (*read)(char*, size_t, size_t, void*) = [](char*, size_t, size_t, void*) -> size_t { return 0; };
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_READFUNCTION, read), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, curl_off_t { 12 }), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle, static_cast<CURLoption>(CURLOPTTYPE_LONG + 9999), 1L), CURLE_UNKNOWN_OPTION);
    curl_easy_cleanup(handle);
    EXPECT_STREQ(curl_easy_strerror(CURLE_OK), "No error");
}

TEST(MailLibrariesTest, AreOpenedOnFirstUseNotAtStart)
{
    EXPECT_EQ(testing_support::runTestInFreshProcess("MailLibrariesChild.DISABLED_OpenedOnFirstUse"), 0)
        << "run this test program with --gtest_filter=MailLibrariesChild.DISABLED_OpenedOnFirstUse "
           "--gtest_also_run_disabled_tests to see why";
}
