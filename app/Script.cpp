// The script reader.
#include "app/Script.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "platform/foundation/Files.h"

namespace app {

namespace {

using Kind = ScriptCommand::Kind;

// Turns script text into a list of commands, checking every argument before anything is run. Each
// line is cut at its comment mark, split into words and matched on the first word; the branch for
// that command then fills in its numbers or text. The first bad line ends the parse with an error
// naming that line, and the commands gathered so far are dropped. Later code can therefore rely on
// the argument counts and ranges enforced here.
std::vector<std::string> words(std::string_view line)
{
    std::vector<std::string> result;
    std::istringstream in { std::string(line) };
    std::string word;
    while (in >> word)
        result.push_back(word);
    return result;
}

bool toNumber(std::string const& text, double& out)
{
    // strtod converts nothing from an empty string and leaves the end pointer on the terminator,
    // which would otherwise pass as a valid 0.
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an older error would
    // reject a good number.
    errno = 0;
    out = std::strtod(text.c_str(), &end);
    // The whole word must be used, so "5s" fails, and "1e999" fails as out of range. Refusing
    // "nan" matters to the callers: it compares false with everything and would slip through their
    // < and > range checks.
    return errno == 0 && end && *end == '\0' && std::isfinite(out);
}

// The part of a line after its command word, as written (a URL or a setting's text may hold spaces).
std::string restAfter(std::string_view line, std::size_t words)
{
    std::size_t i = 0;
    for (std::size_t w = 0; w < words; ++w) {
        // The cast is needed because isspace is undefined for negative values, which a plain char
        // can hold in non-ASCII text.
        while (i < line.size() && std::isspace((unsigned char)line[i]))
            ++i;
        while (i < line.size() && !std::isspace((unsigned char)line[i]))
            ++i;
    }
    while (i < line.size() && std::isspace((unsigned char)line[i]))
        ++i;
    // Only the outer blanks go; spacing inside the text is kept. With two words skipped,
    // "expect-setting title  a  b " gives "a  b".
    auto end = line.size();
    while (end > i && std::isspace((unsigned char)line[end - 1]))
        --end;
    return std::string(line.substr(i, end - i));
}

} // namespace

foundation::Result<std::vector<ScriptCommand>> parseScript(std::string_view text)
{
    std::vector<ScriptCommand> commands;
    int lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        // A last line without a newline still counts; start then lands past the end and stops the
        // loop.
        if (end == std::string_view::npos)
            end = text.size();
        auto line = text.substr(start, end - start);
        start = end + 1;
        // Counted before blank and comment lines are skipped, so the number in an error matches
        // the script as written.
        ++lineNumber;
        // The mark counts anywhere, even inside a word: "wait 2#x" reads as "wait 2".
        if (auto hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        auto w = words(line);
        if (w.empty())
            continue;
        auto fail = [&](std::string const& message) {
            return foundation::Error::make("script", lineNumber, "script:" + std::to_string(lineNumber) + ": " + message);
        };
        auto const& name = w[0];
        ScriptCommand command;
        command.line = lineNumber;
        // Appends count words, beginning at word from, to the command's numbers. A missing or
        // malformed word returns false with the earlier ones already added, which does no harm
        // because every caller then fails the line.
        auto numbers = [&](std::size_t from, std::size_t count) -> bool {
            for (std::size_t i = from; i < from + count; ++i) {
                double value = 0;
                if (i >= w.size() || !toNumber(w[i], value))
                    return false;
                command.numbers.push_back(value);
            }
            return true;
        };
        if (name == "wait") {
            command.kind = Kind::Wait;
            // The order of the tests matters here and in the branches below: numbers[0] exists
            // only once numbers() has succeeded.
            if (w.size() != 2 || !numbers(1, 1) || command.numbers[0] < 0 || command.numbers[0] > 86400)
                return fail("wait wants a number of seconds from 0 to 86400");
        } else if (name == "tap") {
            // The word count picks the form: "tap 10 20" is a point, while two words give a name.
            // A name is therefore a single word.
            if (w.size() == 3) {
                command.kind = Kind::TapPoint;
                // With three words both must be numbers; there is no falling back to a name.
                if (!numbers(1, 2))
                    return fail("tap wants X Y in points, or the name of a view or action");
            } else if (double ignored = 0; w.size() == 2 && !toNumber(w[1], ignored)) {
                // Reached only when the word is not a number, so "tap 120" is reported as an
                // incomplete point instead of becoming a name.
                command.kind = Kind::TapName;
                command.text = w[1];
            } else {
                return fail("tap wants X Y in points, or the name of a view or action");
            }
        } else if (name == "drag") {
            command.kind = Kind::Drag;
            // Four or five numbers are read, depending on whether the duration was given.
            if ((w.size() != 5 && w.size() != 6) || !numbers(1, w.size() - 1))
                return fail("drag wants X1 Y1 X2 Y2 and optionally the seconds it takes");
            // Filling in the default keeps the list at five entries: "drag 0 0 100 0" becomes 0,
            // 0, 100, 0, 0.3. The check below and users of the command can then read index 4
            // without testing.
            if (w.size() == 5)
                command.numbers.push_back(0.3);
            if (command.numbers[4] < 0 || command.numbers[4] > 60)
                return fail("drag takes from 0 to 60 seconds");
        } else if (name == "rotate") {
            command.kind = Kind::Rotate;
            // Comparing with the floor refuses fractions such as 2.5. Codes 5 and 6 are valid here
            // even though RootViewController::didRotate ignores them.
            if (w.size() != 2 || !numbers(1, 1) || command.numbers[0] != std::floor(command.numbers[0]) || command.numbers[0] < 1
                || command.numbers[0] > 6)
                return fail("rotate wants a device orientation from 1 to 6 (1 portrait, 2 upside down, 3 and 4 "
                            "landscape, 5 face up, 6 face down)");
        } else if (name == "location") {
            command.kind = Kind::Location;
            if (w.size() != 3 || !numbers(1, 2) || std::abs(command.numbers[0]) > 90 || std::abs(command.numbers[1]) > 180)
                return fail("location wants LAT LON in degrees (-90 to 90, -180 to 180)");
        } else if (name == "volume") {
            command.kind = Kind::Volume;
            if (w.size() != 1)
                return fail("volume takes no argument");
        } else if (name == "tilt") {
            command.kind = Kind::Tilt;
            if (w.size() != 4 || !numbers(1, 3) || std::abs(command.numbers[0]) > 8 || std::abs(command.numbers[1]) > 8
                || std::abs(command.numbers[2]) > 8)
                return fail("tilt wants X Y Z in g (-8 to 8 each)");
        } else if (name == "sound-level") {
            command.kind = Kind::SoundLevel;
            if (w.size() != 2 || !numbers(1, 1) || command.numbers[0] < 0 || command.numbers[0] > 1)
                return fail("sound-level wants the microphone's peak level from 0 to 1");
        } else if (name == "background" || name == "foreground" || name == "memory-warning" || name == "quit") {
            if (w.size() != 1)
                return fail(name + " takes no argument");
            // Quit can be the fallback because only these four names enter the branch; a name
            // added to the condition above needs its own case here.
            command.kind = name == "background" ? Kind::Background
                : name == "foreground"          ? Kind::Foreground
                : name == "memory-warning"      ? Kind::MemoryWarning
                                                : Kind::Quit;
        } else if (name == "open-url") {
            command.kind = Kind::OpenURL;
            if (w.size() != 2)
                return fail("open-url wants one URL");
            command.text = w[1];
        } else if (name == "screenshot") {
            command.kind = Kind::Screenshot;
            // The minimum of five characters refuses a bare ".png", which has no name before the
            // extension.
            if (w.size() != 2 || !w[1].ends_with(".png") || w[1].size() < 5)
                return fail("screenshot wants one FILE.png");
            command.text = w[1];
            auto directory = foundation::deletingLastPathComponent(w[1]);
            bool isDirectory = false;
            // Checked while parsing, so a missing folder stops the run before launch and not
            // halfway through the script. A file name with an empty folder part skips the check.
            if (!directory.empty() && !(foundation::fileExists(directory, &isDirectory) && isDirectory))
                return fail("screenshot: the folder " + directory + " does not exist");
        } else if (name == "expect-visible") {
            command.kind = Kind::ExpectVisible;
            if (w.size() != 2)
                return fail("expect-visible wants the name of a view");
            command.text = w[1];
        } else if (name == "expect-setting") {
            command.kind = Kind::ExpectSetting;
            // Three words or more, so the value taken from the rest of the line is never empty.
            if (w.size() < 3)
                return fail("expect-setting wants KEY VALUE");
            command.text = w[1];
            command.value = restAfter(line, 2);
        } else {
            return fail("unknown command " + name);
        }
        commands.push_back(std::move(command));
    }
    // A script with only blanks and comments is valid and gives an empty list.
    return commands;
}

} // namespace app
