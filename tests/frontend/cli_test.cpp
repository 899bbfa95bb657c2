/*
 * Pins down the command-line parser by its complete results: either the accepted options in a Cli,
 * or a CliExit with the exact standard output, standard error and exit status. The helpers parse
 * and parse_rest feed it argument lists, while report, expect_exit and expect_error build and
 * compare the expected outcome. Arguments are handled from left to right, and the first help
 * request, version request or problem settles the result, so the order of words within a case
 * matters. Colour is off unless a test asks for it, which lets most tests compare plain text.
 */
#include "frontend/cli.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellwick::frontend {
namespace {

// The first element of args is the program path, not an option. The views borrow from args and are
// gone when this returns, so a result that is inspected later must not refer back to them.
std::variant<Cli, CliExit> parse(const std::vector<std::string>& args, bool colour = false) {
    const std::vector<std::string_view> views(args.begin(), args.end());
    return parse_command_line(views, colour);
}

// Runs the parser on `morvane-pellwick` followed by `rest`.
std::variant<Cli, CliExit> parse_rest(std::vector<std::string> rest, bool colour = false) {
    // The list was taken by value, so this changes only the local copy and the caller can still
    // print its own list. The path ends in the name that HELP and REPORT_TAIL expect in the usage
    // line.
    rest.insert(rest.begin(), "/usr/bin/morvane-pellwick");
    return parse(rest, colour);
}

// Removes the "ESC [ parameters m" sequences that style terminal text.
std::string strip_escapes(const std::string& text) {
    // Copies the text byte by byte and jumps over complete style sequences: "\x1b[1;31merror:"
    // becomes "error:". A sequence that is cut off or ends in a letter other than m is copied as
    // it stands, so unexpected escapes show up as a mismatch instead of vanishing.
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text.compare(pos, 2, "\x1b[") == 0) {
            // Finds the first byte after the parameters, which must be the closing m. In "\x1b[0m"
            // the search starts at the 0 and stops at the m, and copying resumes just after it.
            const std::size_t end = text.find_first_not_of("0123456789;", pos + 2);
            if (end != std::string::npos && text[end] == 'm') {
                pos = end + 1;
                continue;
            }
        }
        out += text[pos++];
    }
    return out;
}

// The fixed tail that every error report ends with.
const std::string REPORT_TAIL =
    "\n"
    "Usage: morvane-pellwick [OPTIONS]\n"
    "\n"
    "For more information, try '--help'.\n";

// Builds the expected text of an error: the message line, an indented tip line if there is a tip,
// then the tail. REPORT_TAIL starts with a newline, which gives the blank line before the usage.
// The tail names morvane-pellwick, so this fits only command lines run under that name.
std::string report(const std::string& message, const std::string& tip = "") {
    return "error: " + message + "\n" + (tip.empty() ? "" : "  tip: " + tip + "\n") + REPORT_TAIL;
}

void expect_exit(const std::variant<Cli, CliExit>& result, const std::string& out,
                 const std::string& err, int status) {
    // Stops before std::get below, which would throw if the parser had returned a Cli. A fatal
    // assertion leaves only this helper; the calling test goes on with its next case.
    ASSERT_TRUE(std::holds_alternative<CliExit>(result)) << "the command line was accepted";
    const CliExit& exit = std::get<CliExit>(result);
    EXPECT_EQ(exit.out, out);
    EXPECT_EQ(exit.err, err);
    EXPECT_EQ(exit.status, status);
}

// Errors leave standard output empty and exit with status 2, whatever the problem was.
void expect_error(const std::variant<Cli, CliExit>& result, const std::string& message,
                  const std::string& tip = "") {
    expect_exit(result, "", report(message, tip), 2);
}

// Compared byte for byte, so a change to an option's description or to the column alignment must
// be repeated here. The usage line holds the name that parse_rest passes in.
const std::string HELP =
    "CLI utility for configuring Morvane statistics notifier\n"
    "\n"
    "Usage: morvane-pellwick [OPTIONS]\n"
    "\n"
    "Options:\n"
    "  -j, --json                      Return data in JSON format\n"
    "      --id <ID>                   User id\n"
    "      --notifyUser <NOTIFY_USER>  Enable or disable notifications for user (true/false)\n"
    "  -h, --help                      Print help\n"
    "  -V, --version                   Print version\n";

// Options ahead of the help request must still be valid, as in --json --id 7 -h, but their values
// do not affect the screen. In the cluster -jh the letters are taken in turn, so j is accepted
// first and h then ends parsing.
TEST(CommandLine, HelpScreenTakesEffectWhereItIsMet) {
    const std::vector<std::vector<std::string>> cases = {
        {"--help"},
        {"-h"},
        {"-jh"},
        {"--json", "--id", "7", "-h"},
        // Nothing after help is examined, however malformed.
        {"--help", "--id=abc"},
        {"-h", "stray", "--json", "--json"},
        {"--help", "\xFF"},
    };
    for (const auto& rest : cases) {
        // PrintToString quotes the strings and escapes unprintable bytes, so a failing case can be
        // identified even when it holds something like \xFF.
        SCOPED_TRACE(::testing::PrintToString(rest));
        expect_exit(parse_rest(rest), HELP, "", 0);
        // The help screen goes to standard output, so it is never styled.
        expect_exit(parse_rest(rest, true), HELP, "", 0);
    }
}

// The usage line shows the last path component: /opt/tools/notifier-cli gives notifier-cli. An
// empty path, or one that ends in a slash, has no such component and falls back to
// morvane-pellwick. A byte that is not valid UTF-8 is replaced by U+FFFD, whose encoding is EF BF
// BD; unlike in the later arguments, it is not an error here.
TEST(CommandLine, UsageLineNamesTheInvokedFile) {
    struct Case {
        std::vector<std::string> args;
        std::string usage;
    };
    const Case cases[] = {
        {{"morvane-pellwick", "-h"}, "Usage: morvane-pellwick [OPTIONS]"},
        {{"./bin/mp", "-h"}, "Usage: mp [OPTIONS]"},
        {{"/opt/tools/notifier-cli", "--bogus"}, "Usage: notifier-cli [OPTIONS]"},
        {{"", "-h"}, "Usage: morvane-pellwick [OPTIONS]"},
        {{"/usr/bin/", "-x"}, "Usage: morvane-pellwick [OPTIONS]"},
        {{"/tmp/m\xFFp", "-h"}, "Usage: m\xEF\xBF\xBDp [OPTIONS]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto result = parse(c.args);
        ASSERT_TRUE(std::holds_alternative<CliExit>(result));
        const CliExit& exit = std::get<CliExit>(result);
        // The usage line is part of both the help screen and the error reports, which go to
        // different streams, so the status decides where to look.
        const std::string& text = exit.status == 0 ? exit.out : exit.err;
        // The newlines on both sides require a whole line, so a longer name that merely contains
        // the expected one does not match.
        EXPECT_NE(text.find("\n" + c.usage + "\n"), std::string::npos) << text;
    }
    // Not even a program path: nothing to parse, nothing read past the end.
    const auto none = parse({});
    // An empty argument list is accepted as if no option had been given, and is not reported as an
    // error.
    ASSERT_TRUE(std::holds_alternative<Cli>(none));
    EXPECT_FALSE(std::get<Cli>(none).json);
}

// Unlike the usage line, the version text ignores the name the program was started under. As with
// help, whatever follows is not examined, so --version --bogus succeeds, and the x given to
// --notifyUser earlier is no obstacle.
TEST(CommandLine, VersionAlwaysShowsTheCommandName) {
    const std::vector<std::vector<std::string>> cases = {
        {"other-name", "--version"},
        {"/usr/bin/morvane-pellwick", "-V"},
        {"mp", "-j", "--id", "5", "--notifyUser", "x", "--version"},
        {"mp", "-jV"},
        {"mp", "--version", "--bogus"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        expect_exit(parse(args), "morvane-pellwick 3.0.0\n", "", 0);
    }
}

// An id may carry a plus sign or leading zeros, and -0 counts as 0. The text for --notifyUser is
// kept exactly as given, including case, spaces and the empty string; deciding whether it means
// true or false is not the parser's task. Only the first equals sign separates name from value, so
// --notifyUser=a=b yields a=b. A trailing -- with nothing after it is allowed.
TEST(CommandLine, AcceptedCommandLines) {
    struct Case {
        std::vector<std::string> rest;
        bool json;
        // An absent option and a given one must stay distinct: no --id is std::nullopt while --id
        // 0 holds 0, and --notifyUser= holds an empty string.
        std::optional<std::uint32_t> id;
        std::optional<std::string> notify_user;
    };
    const Case cases[] = {
        {{}, false, std::nullopt, std::nullopt},
        {{"-j"}, true, std::nullopt, std::nullopt},
        {{"--json"}, true, std::nullopt, std::nullopt},
        {{"--id", "0"}, false, 0, std::nullopt},
        {{"--id=4294967295"}, false, 4294967295U, std::nullopt},
        {{"--id", "4294967295"}, false, 4294967295U, std::nullopt},
        {{"--id", "+42"}, false, 42, std::nullopt},
        {{"--id=00042"}, false, 42, std::nullopt},
        {{"--id=-0"}, false, 0, std::nullopt},
        {{"-j", "--id", "1001", "--notifyUser", "false"}, true, 1001, "false"},
        {{"--notifyUser=TRUE", "--id=7", "--json"}, true, 7, "TRUE"},
        {{"--notifyUser", ""}, false, std::nullopt, ""},
        {{"--notifyUser="}, false, std::nullopt, ""},
        {{"--notifyUser=a=b"}, false, std::nullopt, "a=b"},
        {{"--notifyUser", " yes "}, false, std::nullopt, " yes "},
        {{"--notifyUser", "\xC3\x89t\xC3\xA9"}, false, std::nullopt, "\xC3\x89t\xC3\xA9"},
        // A lone dash is a value, not an option.
        {{"--notifyUser", "-"}, false, std::nullopt, "-"},
        {{"--notifyUser=-1"}, false, std::nullopt, "-1"},
        {{"--json", "--"}, true, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.rest));
        const auto result = parse_rest(c.rest);
        // The streamed std::get runs only if the assertion fails, when the result does hold a
        // CliExit, so it cannot throw for an accepted line.
        ASSERT_TRUE(std::holds_alternative<Cli>(result)) << std::get<CliExit>(result).err;
        const Cli& cli = std::get<Cli>(result);
        EXPECT_EQ(cli.json, c.json);
        EXPECT_EQ(cli.id, c.id);
        EXPECT_EQ(cli.notify_user, c.notify_user);
    }
}

// The reason depends on how far the parser gets. A number that fits a signed 64-bit integer but
// not a uid gets the range message, so 4294967296, one past the largest uid, is quoted back. One
// step beyond the 64-bit limits, 9223372036854775808 is too large and -9223372036854775809 too
// small. Other text has an invalid digit, including surrounding spaces, a 0x prefix, a bare sign
// and digits outside ASCII, while an empty value has a message of its own.
TEST(CommandLine, ReportsAnIdThatIsNotAUid) {
    struct Case {
        std::vector<std::string> rest;
        std::string value;
        std::string reason;
    };
    const Case cases[] = {
        {{"--id", "4294967296"}, "4294967296", "4294967296 is not in 0..=4294967295"},
        {{"--id=-1"}, "-1", "-1 is not in 0..=4294967295"},
        {{"--id=9223372036854775807"},
         "9223372036854775807",
         "9223372036854775807 is not in 0..=4294967295"},
        {{"--id=-9223372036854775808"},
         "-9223372036854775808",
         "-9223372036854775808 is not in 0..=4294967295"},
        {{"--id", "9223372036854775808"},
         "9223372036854775808",
         "number too large to fit in target type"},
        {{"--id=+99999999999999999999"},
         "+99999999999999999999",
         "number too large to fit in target type"},
        {{"--id=-9223372036854775809"},
         "-9223372036854775809",
         "number too small to fit in target type"},
        {{"--id", "42abc"}, "42abc", "invalid digit found in string"},
        {{"--id", " 42"}, " 42", "invalid digit found in string"},
        {{"--id", "42 "}, "42 ", "invalid digit found in string"},
        {{"--id=0x10"}, "0x10", "invalid digit found in string"},
        {{"--id=1_000"}, "1_000", "invalid digit found in string"},
        {{"--id=+-1"}, "+-1", "invalid digit found in string"},
        {{"--id", "-"}, "-", "invalid digit found in string"},
        {{"--id=+"}, "+", "invalid digit found in string"},
        {{"--id", "\xEF\xBC\x94\xEF\xBC\x92"},
         "\xEF\xBC\x94\xEF\xBC\x92",
         "invalid digit found in string"},
        {{"--id", ""}, "", "cannot parse integer from empty string"},
        {{"--id="}, "", "cannot parse integer from empty string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.rest));
        // The value appears in quotes as it was typed. In the range cases the reason begins with
        // the number again, so it shows up twice in the report.
        expect_error(parse_rest(c.rest),
                     "invalid value '" + c.value + "' for '--id <ID>': " + c.reason);
    }
}

// The other error tests build their expectation with report and REPORT_TAIL, so a slip in those
// helpers could hide a wrong layout. Here the text is spelt out independently of them.
TEST(CommandLine, ErrorReportLayout) {
    // The whole report once, written out, with and without a tip.
    expect_exit(parse_rest({"--id=x"}), "",
                "error: invalid value 'x' for '--id <ID>': invalid digit found in string\n"
                "\n"
                "Usage: morvane-pellwick [OPTIONS]\n"
                "\n"
                "For more information, try '--help'.\n",
                2);
    // Goes through parse because the program name differs: ./mp must turn up as mp in the usage
    // line, which the fixed REPORT_TAIL could not express.
    expect_exit(parse({"./mp", "--notify-user", "true"}), "",
                "error: unexpected argument '--notify-user' found\n"
                "  tip: a similar argument exists: '--notifyUser'\n"
                "\n"
                "Usage: mp [OPTIONS]\n"
                "\n"
                "For more information, try '--help'.\n",
                2);
}

// Messages name an option by its long form even if the short one was typed, so -jj complains about
// --json. After an option that needs a value, a word that is itself a known option gives only the
// missing-value error, whereas an unknown one such as -1 also gets a tip showing the form with an
// equals sign. After -- every word is unexpected, even --json or a second --. For a misspelt
// option the message repeats the whole argument, value included, while the tip gives the name
// alone.
TEST(CommandLine, ReportsMalformedCommandLines) {
    struct Case {
        std::vector<std::string> rest;
        std::string message;
        // Empty where the report must have no tip line; the comparison is exact, so an unwanted
        // suggestion fails the case too.
        std::string tip;
    };
    const Case cases[] = {
        // Repeated options, under either name.
        {{"--json", "--json"}, "the argument '--json' cannot be used multiple times", ""},
        {{"-j", "--json"}, "the argument '--json' cannot be used multiple times", ""},
        {{"--json", "-j"}, "the argument '--json' cannot be used multiple times", ""},
        {{"-jj"}, "the argument '--json' cannot be used multiple times", ""},
        {{"--id", "1", "--id=1"}, "the argument '--id <ID>' cannot be used multiple times", ""},
        {{"--notifyUser", "a", "--notifyUser", "b"},
         "the argument '--notifyUser <NOTIFY_USER>' cannot be used multiple times",
         ""},
        // Values where none belong.
        {{"--json=x"}, "unexpected value 'x' for '--json' found; no more were expected", ""},
        {{"--json="}, "unexpected value '' for '--json' found; no more were expected", ""},
        {{"-j=yes"}, "unexpected value 'yes' for '--json' found; no more were expected", ""},
        {{"--help=1"}, "unexpected value '1' for '--help' found; no more were expected", ""},
        // Missing values.
        {{"--id"}, "a value is required for '--id <ID>' but none was supplied", ""},
        {{"--json", "--notifyUser"},
         "a value is required for '--notifyUser <NOTIFY_USER>' but none was supplied",
         ""},
        {{"--id", "--json"}, "a value is required for '--id <ID>' but none was supplied", ""},
        {{"--id", "-jV"}, "a value is required for '--id <ID>' but none was supplied", ""},
        {{"--notifyUser", "--"},
         "a value is required for '--notifyUser <NOTIFY_USER>' but none was supplied",
         ""},
        // A missing value comes before a help request that follows it.
        {{"--id", "--help"}, "a value is required for '--id <ID>' but none was supplied", ""},
        // Values that look like options are not taken silently.
        {{"--id", "-1"},
         "a value is required for '--id <ID>' but none was supplied",
         "to pass '-1' as a value, use '--id=-1'"},
        {{"--notifyUser", "-false"},
         "a value is required for '--notifyUser <NOTIFY_USER>' but none was supplied",
         "to pass '-false' as a value, use '--notifyUser=-false'"},
        {{"--notifyUser", "--off"},
         "a value is required for '--notifyUser <NOTIFY_USER>' but none was supplied",
         "to pass '--off' as a value, use '--notifyUser=--off'"},
        // Unknown options and stray words.
        {{"stray"}, "unexpected argument 'stray' found", ""},
        {{"--id", "5", "6"}, "unexpected argument '6' found", ""},
        {{"-"}, "unexpected argument '-' found", ""},
        {{"-x"}, "unexpected argument '-x' found", ""},
        {{"-jx"}, "unexpected argument '-x' found", ""},
        {{"-\xC3\xA9"}, "unexpected argument '-\xC3\xA9' found", ""},
        {{"--foo"}, "unexpected argument '--foo' found", ""},
        // Too far from every name to suggest one.
        {{"--on"}, "unexpected argument '--on' found", ""},
        {{"--user"}, "unexpected argument '--user' found", ""},
        {{"--", "--json"}, "unexpected argument '--json' found", ""},
        {{"--", "--"}, "unexpected argument '--' found", ""},
        {{"--", "-h"}, "unexpected argument '-h' found", ""},
        // Misspelt option names.
        {{"--notifyuser=true"},
         "unexpected argument '--notifyuser=true' found",
         "a similar argument exists: '--notifyUser'"},
        {{"--notify_user", "1"},
         "unexpected argument '--notify_user' found",
         "a similar argument exists: '--notifyUser'"},
        {{"--NOTIFYUSER"},
         "unexpected argument '--NOTIFYUSER' found",
         "a similar argument exists: '--notifyUser'"},
        {{"--notify"},
         "unexpected argument '--notify' found",
         "a similar argument exists: '--notifyUser'"},
        {{"--jsno"}, "unexpected argument '--jsno' found", "a similar argument exists: '--json'"},
        {{"--JSON"}, "unexpected argument '--JSON' found", "a similar argument exists: '--json'"},
        {{"--ids=5"}, "unexpected argument '--ids=5' found", "a similar argument exists: '--id'"},
        {{"--verison"},
         "unexpected argument '--verison' found",
         "a similar argument exists: '--version'"},
        {{"--uid"}, "unexpected argument '--uid' found", "a similar argument exists: '--id'"},
        // The first problem wins; help and version after it are not reached.
        {{"--id=abc", "--help"},
         "invalid value 'abc' for '--id <ID>': invalid digit found in string",
         ""},
        {{"--id", "-5", "--version"},
         "a value is required for '--id <ID>' but none was supplied",
         "to pass '-5' as a value, use '--id=-5'"},
        {{"--bogus", "-V"}, "unexpected argument '--bogus' found", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.rest));
        expect_error(parse_rest(c.rest), c.message, c.tip);
    }
}

// Covers bytes that never occur in UTF-8, sequences cut short such as a final \xC3, a stray
// continuation byte and an encoded surrogate. The bad byte may sit in a value, an option name, a
// short cluster or a word after --, and the message is the same throughout, without quoting the
// argument. It takes precedence over the error the argument would otherwise cause: a stray word
// that is not text is not called unexpected.
TEST(CommandLine, ReportsArgumentsThatAreNotText) {
    const std::vector<std::vector<std::string>> cases = {
        {"--notifyUser", "\xFF"},
        {"--notifyUser=on\xC3"},
        {"--id", "4\x80"},
        {"--id=\xED\xA0\x80"},
        {"\xFE"},
        {"--js\xFFon"},
        {"-j\xFF"},
        {"--", "\xFF"},
        {"--json", "--id", "5", "x\xF0\x9F\x98"},
    };
    for (const auto& rest : cases) {
        SCOPED_TRACE(::testing::PrintToString(rest));
        expect_error(parse_rest(rest), "invalid UTF-8 was detected in one or more arguments");
    }
}

// Each command line is parsed twice, and the plain report serves as the reference for the coloured
// one. The cases cover reports with and without a tip and several kinds of message, as each may
// style different parts.
TEST(CommandLine, ColourOnlyAddsEscapeSequences) {
    const std::vector<std::vector<std::string>> cases = {
        {"--id=-1"},  {"--notify-user"}, {"--id", "-7"},           {"--json", "-j"},
        {"--json=x"}, {"stray"},         {"--notifyUser", "\xFF"},
    };
    for (const auto& rest : cases) {
        SCOPED_TRACE(::testing::PrintToString(rest));
        const auto plain = parse_rest(rest, false);
        const auto coloured = parse_rest(rest, true);
        ASSERT_TRUE(std::holds_alternative<CliExit>(plain));
        ASSERT_TRUE(std::holds_alternative<CliExit>(coloured));
        const CliExit& p = std::get<CliExit>(plain);
        const CliExit& c = std::get<CliExit>(coloured);
        EXPECT_EQ(c.status, 2);
        EXPECT_EQ(c.out, "");
        // Proves that colour had an effect; otherwise the comparison after stripping would pass
        // trivially with two identical reports.
        EXPECT_NE(c.err, p.err);
        // Also fails if the styling uses anything other than sequences ending in m, since
        // strip_escapes leaves those in the text.
        EXPECT_EQ(strip_escapes(c.err), p.err);
        // The report starts with a styled "error:" label.
        EXPECT_TRUE(c.err.starts_with("\x1b[")) << c.err;
        // The sequences that strip_escapes removes contain no space, so the first space in the
        // report is the one after the label, and the part before it must be the label and its
        // styling alone.
        EXPECT_EQ(strip_escapes(c.err.substr(0, c.err.find(' '))), "error:") << c.err;
    }
}

}  // namespace
}  // namespace pellwick::frontend
