/*
 * Checks how a list of words becomes either a Cli, with the accepted options, or a CliExit, with
 * the text for standard output or standard error and an exit status. Rows of words go through
 * parse or parse_rest into parse_command_line. What comes back is compared field by field when
 * accepted, or handed to expect_exit and expect_error when not. Those two compare whole texts,
 * built from HELP, report and REPORT_TAIL, so wording and blank lines are held fixed along with
 * the order in which problems are found.
 */
#include "frontend/cli.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellwick::frontend {
namespace {

// The first word of args is the program's path, not an option. Colour is off by default, so that
// reports can be compared as plain text.
std::variant<Cli, CliExit> parse(const std::vector<std::string>& args, bool colour = false) {
    // The views borrow from args, whose strings must stay in place until the parser returns. In
    // parse_rest those strings are gone once the result is handed back, so nothing in a result may
    // point into them.
    const std::vector<std::string_view> views(args.begin(), args.end());
    return parse_command_line(views, colour);
}

// Runs the parser on `morvane-pellwick` followed by `rest`.
std::variant<Cli, CliExit> parse_rest(std::vector<std::string> rest, bool colour = false) {
    // Taken by value, rest may be changed here: the caller's row stays as it was for its trace.
    // Only the last part of this path shows in a usage line, which is the name REPORT_TAIL and
    // HELP expect.
    rest.insert(rest.begin(), "/usr/bin/morvane-pellwick");
    return parse(rest, colour);
}

// Removes the "ESC [ parameters m" sequences that style terminal text.
std::string strip_escapes(const std::string& text) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text.compare(pos, 2, "\x1b[") == 0) {
            // Skips the parameters to find the character that ends them. In ESC[1;31merror the
            // search starts at index 2 and stops at the m at index 6, so copying goes on from 7.
            const std::size_t end = text.find_first_not_of("0123456789;", pos + 2);
            // Only a complete sequence is dropped. One that is cut short, or ends in another
            // letter, is copied like other text, so that it shows up as a difference in the
            // comparison.
            if (end != std::string::npos && text[end] == 'm') {
                pos = end + 1;
                continue;
            }
        }
        // Moves on by one byte in each case not skipped above, so the loop ends whatever the text
        // holds.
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

// The message comes without a line feed of its own. An empty tip means no tip line at all, not an
// empty one; the blank line that follows belongs to REPORT_TAIL. As that tail names
// morvane-pellwick in its usage line, the result must come from a run under that name, as
// parse_rest makes it.
std::string report(const std::string& message, const std::string& tip = "") {
    return "error: " + message + "\n" + (tip.empty() ? "" : "  tip: " + tip + "\n") + REPORT_TAIL;
}

// Both streams are checked each time, so text that went to the wrong one, or to both, fails.
void expect_exit(const std::variant<Cli, CliExit>& result, const std::string& out,
                 const std::string& err, int status) {
    // A failed ASSERT returns from this helper only, and the calling test goes on with its next
    // row. It has to come first, as std::get below would throw on an accepted command line.
    ASSERT_TRUE(std::holds_alternative<CliExit>(result)) << "the command line was accepted";
    const CliExit& exit = std::get<CliExit>(result);
    EXPECT_EQ(exit.out, out);
    EXPECT_EQ(exit.err, err);
    EXPECT_EQ(exit.status, status);
}

// Every rejected command line has the same shape: nothing on standard output, the report on
// standard error, and status 2.
void expect_error(const std::variant<Cli, CliExit>& result, const std::string& message,
                  const std::string& tip = "") {
    expect_exit(result, "", report(message, tip), 2);
}

// Compared byte for byte, column padding and final line feed included. The descriptions start two
// spaces after the longest entry, the one for --notifyUser, so a longer option would move all of
// them.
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

// The words before the help option must be valid, as they are parsed first; those after it are not
// even checked for being UTF-8. In -jh the j is taken first and then the h, out of the same word.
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
        // PrintToString writes a byte such as 0xFF as an escape, so a failing row can be read in
        // the trace.
        SCOPED_TRACE(::testing::PrintToString(rest));
        expect_exit(parse_rest(rest), HELP, "", 0);
        // The help screen goes to standard output, so it is never styled.
        expect_exit(parse_rest(rest, true), HELP, "", 0);
    }
}

// The name shown is what follows the last slash: ./bin/mp gives mp. Where that leaves nothing, for
// an empty path or one ending in a slash, the fixed command name takes its place. A byte that is
// not UTF-8 turns into the replacement character here, whereas in an argument it is an error.
TEST(CommandLine, UsageLineNamesTheInvokedFile) {
    struct Case {
        std::vector<std::string> args;
        std::string usage;
    };
    const Case cases[] = {
        {.args = {"morvane-pellwick", "-h"}, .usage = "Usage: morvane-pellwick [OPTIONS]"},
        {.args = {"./bin/mp", "-h"}, .usage = "Usage: mp [OPTIONS]"},
        {.args = {"/opt/tools/notifier-cli", "--bogus"}, .usage = "Usage: notifier-cli [OPTIONS]"},
        {.args = {"", "-h"}, .usage = "Usage: morvane-pellwick [OPTIONS]"},
        {.args = {"/usr/bin/", "-x"}, .usage = "Usage: morvane-pellwick [OPTIONS]"},
        {.args = {"/tmp/m\xFFp", "-h"}, .usage = "Usage: m\xEF\xBF\xBDp [OPTIONS]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto result = parse(c.args);
        ASSERT_TRUE(std::holds_alternative<CliExit>(result));
        const CliExit& exit = std::get<CliExit>(result);
        // The rows mix help requests, which print to standard output with status 0, and errors,
        // which print to standard error; the usage line is looked for in the text that belongs to
        // the status.
        const std::string& text = exit.status == 0 ? exit.out : exit.err;
        // The line feeds on both sides make this match a whole line, so a usage line with anything
        // before or after the expected text does not count.
        EXPECT_NE(text.find("\n" + c.usage + "\n"), std::string::npos) << text;
    }
    // Not even a program path: nothing to parse, nothing read past the end.
    const auto none = parse({});
    // An empty list is accepted as a command line without options.
    ASSERT_TRUE(std::holds_alternative<Cli>(none));
    EXPECT_FALSE(std::get<Cli>(none).json);
}

// Unlike the usage line, the version line keeps the fixed command name whatever the program was
// called as. Options before it are parsed as usual, and x passes because the parser does not judge
// the value of --notifyUser; the unknown option after --version is not reached.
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

// An id is accepted with a plus sign, leading zeros or as -0, and is stored as a number: +42 and
// 00042 both give 42. The value of --notifyUser is kept exactly as typed, case and spaces
// included. Only the first equals sign splits a word, so --notifyUser=a=b gives a=b. A value such
// as -1 has to be attached with an equals sign, and a final -- adds nothing.
TEST(CommandLine, AcceptedCommandLines) {
    struct Case {
        std::vector<std::string> rest;
        bool json;
        std::optional<std::uint32_t> id;
        // Unset and empty are different results: --notifyUser= gives an empty string, while
        // leaving the option out gives nullopt.
        std::optional<std::string> notify_user;
    };
    const Case cases[] = {
        {.rest = {}, .json = false, .id = std::nullopt, .notify_user = std::nullopt},
        {.rest = {"-j"}, .json = true, .id = std::nullopt, .notify_user = std::nullopt},
        {.rest = {"--json"}, .json = true, .id = std::nullopt, .notify_user = std::nullopt},
        {.rest = {"--id", "0"}, .json = false, .id = 0, .notify_user = std::nullopt},
        {.rest = {"--id=4294967295"},
         .json = false,
         .id = 4294967295U,
         .notify_user = std::nullopt},
        {.rest = {"--id", "4294967295"},
         .json = false,
         .id = 4294967295U,
         .notify_user = std::nullopt},
        {.rest = {"--id", "+42"}, .json = false, .id = 42, .notify_user = std::nullopt},
        {.rest = {"--id=00042"}, .json = false, .id = 42, .notify_user = std::nullopt},
        {.rest = {"--id=-0"}, .json = false, .id = 0, .notify_user = std::nullopt},
        {.rest = {"-j", "--id", "1001", "--notifyUser", "false"},
         .json = true,
         .id = 1001,
         .notify_user = "false"},
        {.rest = {"--notifyUser=TRUE", "--id=7", "--json"},
         .json = true,
         .id = 7,
         .notify_user = "TRUE"},
        {.rest = {"--notifyUser", ""}, .json = false, .id = std::nullopt, .notify_user = ""},
        {.rest = {"--notifyUser="}, .json = false, .id = std::nullopt, .notify_user = ""},
        {.rest = {"--notifyUser=a=b"}, .json = false, .id = std::nullopt, .notify_user = "a=b"},
        {.rest = {"--notifyUser", " yes "},
         .json = false,
         .id = std::nullopt,
         .notify_user = " yes "},
        {.rest = {"--notifyUser", "\xC3\x89t\xC3\xA9"},
         .json = false,
         .id = std::nullopt,
         .notify_user = "\xC3\x89t\xC3\xA9"},
        // A lone dash is a value, not an option.
        {.rest = {"--notifyUser", "-"}, .json = false, .id = std::nullopt, .notify_user = "-"},
        {.rest = {"--notifyUser=-1"}, .json = false, .id = std::nullopt, .notify_user = "-1"},
        {.rest = {"--json", "--"}, .json = true, .id = std::nullopt, .notify_user = std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.rest));
        const auto result = parse_rest(c.rest);
        // The streamed part is evaluated only when the assertion fails. There the result holds a
        // CliExit, so std::get is valid and the trace shows why the row was refused.
        ASSERT_TRUE(std::holds_alternative<Cli>(result)) << std::get<CliExit>(result).err;
        const Cli& cli = std::get<Cli>(result);
        EXPECT_EQ(cli.json, c.json);
        EXPECT_EQ(cli.id, c.id);
        EXPECT_EQ(cli.notify_user, c.notify_user);
    }
}

// Two limits apply in turn. The text must first fit a signed 64-bit number, and the number must
// then lie within 32 unsigned bits. So 9223372036854775807 is read and found out of range, while
// 9223372036854775808, one higher, is already too large to read. Spaces, a 0x prefix, underscores
// and a second sign are invalid digits, and so is a sign with nothing after it; only an empty
// value has a reason of its own.
TEST(CommandLine, ReportsAnIdThatIsNotAUid) {
    struct Case {
        std::vector<std::string> rest;
        // Quoted in the report as it was typed, not as the number read from it:
        // +99999999999999999999 keeps its plus, and " 42" its space.
        std::string value;
        std::string reason;
    };
    const Case cases[] = {
        {.rest = {"--id", "4294967296"},
         .value = "4294967296",
         .reason = "4294967296 is not in 0..=4294967295"},
        {.rest = {"--id=-1"}, .value = "-1", .reason = "-1 is not in 0..=4294967295"},
        {.rest = {"--id=9223372036854775807"},
         .value = "9223372036854775807",
         .reason = "9223372036854775807 is not in 0..=4294967295"},
        {.rest = {"--id=-9223372036854775808"},
         .value = "-9223372036854775808",
         .reason = "-9223372036854775808 is not in 0..=4294967295"},
        {.rest = {"--id", "9223372036854775808"},
         .value = "9223372036854775808",
         .reason = "number too large to fit in target type"},
        {.rest = {"--id=+99999999999999999999"},
         .value = "+99999999999999999999",
         .reason = "number too large to fit in target type"},
        {.rest = {"--id=-9223372036854775809"},
         .value = "-9223372036854775809",
         .reason = "number too small to fit in target type"},
        {.rest = {"--id", "42abc"}, .value = "42abc", .reason = "invalid digit found in string"},
        {.rest = {"--id", " 42"}, .value = " 42", .reason = "invalid digit found in string"},
        {.rest = {"--id", "42 "}, .value = "42 ", .reason = "invalid digit found in string"},
        {.rest = {"--id=0x10"}, .value = "0x10", .reason = "invalid digit found in string"},
        {.rest = {"--id=1_000"}, .value = "1_000", .reason = "invalid digit found in string"},
        {.rest = {"--id=+-1"}, .value = "+-1", .reason = "invalid digit found in string"},
        {.rest = {"--id", "-"}, .value = "-", .reason = "invalid digit found in string"},
        {.rest = {"--id=+"}, .value = "+", .reason = "invalid digit found in string"},
        {.rest = {"--id", "\xEF\xBC\x94\xEF\xBC\x92"},
         .value = "\xEF\xBC\x94\xEF\xBC\x92",
         .reason = "invalid digit found in string"},
        {.rest = {"--id", ""}, .value = "", .reason = "cannot parse integer from empty string"},
        {.rest = {"--id="}, .value = "", .reason = "cannot parse integer from empty string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.rest));
        expect_error(parse_rest(c.rest),
                     "invalid value '" + c.value + "' for '--id <ID>': " + c.reason);
    }
}

// The reports here are literal, so they also catch a mistake in report or REPORT_TAIL, which the
// other error tests would share with their expected texts.
TEST(CommandLine, ErrorReportLayout) {
    // The whole report once, written out, with and without a tip.
    expect_exit(parse_rest({"--id=x"}), "",
                "error: invalid value 'x' for '--id <ID>': invalid digit found in string\n"
                "\n"
                "Usage: morvane-pellwick [OPTIONS]\n"
                "\n"
                "For more information, try '--help'.\n",
                2);
    // Run as ./mp to show that an error's usage line follows the program's name too. Parsing stops
    // at the unknown option, so the word true after it is not mentioned.
    expect_exit(parse({"./mp", "--notify-user", "true"}), "",
                "error: unexpected argument '--notify-user' found\n"
                "  tip: a similar argument exists: '--notifyUser'\n"
                "\n"
                "Usage: mp [OPTIONS]\n"
                "\n"
                "For more information, try '--help'.\n",
                2);
}

// A known option is named by its long form even when given as -j, with its placeholder if it takes
// a value. An unknown long option is quoted whole, attached value included, as in --ids=5, but an
// unknown letter in a group is quoted alone: -jx reports -x. After a first -- no word is an option
// any more, so --json and even a second -- are reported as unexpected.
TEST(CommandLine, ReportsMalformedCommandLines) {
    struct Case {
        std::vector<std::string> rest;
        // Only the text between the "error: " label and the line feed; report adds both.
        std::string message;
        // Empty where no tip line may appear. When a value is missing, the next word decides: a
        // known option such as --json, or a bare --, gives no tip, while a word that merely looks
        // like an option, such as -1, gives the advice to attach it with an equals sign. For an
        // unknown option the tip names a similar one, and --JSON still finds --json though no
        // letter has the same case.
        std::string tip;
    };
    const Case cases[] = {
        // Repeated options, under either name.
        {.rest = {"--json", "--json"},
         .message = "the argument '--json' cannot be used multiple times",
         .tip = ""},
        {.rest = {"-j", "--json"},
         .message = "the argument '--json' cannot be used multiple times",
         .tip = ""},
        {.rest = {"--json", "-j"},
         .message = "the argument '--json' cannot be used multiple times",
         .tip = ""},
        {.rest = {"-jj"},
         .message = "the argument '--json' cannot be used multiple times",
         .tip = ""},
        {.rest = {"--id", "1", "--id=1"},
         .message = "the argument '--id <ID>' cannot be used multiple times",
         .tip = ""},
        {.rest = {"--notifyUser", "a", "--notifyUser", "b"},
         .message = "the argument '--notifyUser <NOTIFY_USER>' cannot be used multiple times",
         .tip = ""},
        // Values where none belong.
        {.rest = {"--json=x"},
         .message = "unexpected value 'x' for '--json' found; no more were expected",
         .tip = ""},
        {.rest = {"--json="},
         .message = "unexpected value '' for '--json' found; no more were expected",
         .tip = ""},
        {.rest = {"-j=yes"},
         .message = "unexpected value 'yes' for '--json' found; no more were expected",
         .tip = ""},
        {.rest = {"--help=1"},
         .message = "unexpected value '1' for '--help' found; no more were expected",
         .tip = ""},
        // Missing values.
        {.rest = {"--id"},
         .message = "a value is required for '--id <ID>' but none was supplied",
         .tip = ""},
        {.rest = {"--json", "--notifyUser"},
         .message = "a value is required for '--notifyUser <NOTIFY_USER>' but none was supplied",
         .tip = ""},
        {.rest = {"--id", "--json"},
         .message = "a value is required for '--id <ID>' but none was supplied",
         .tip = ""},
        {.rest = {"--id", "-jV"},
         .message = "a value is required for '--id <ID>' but none was supplied",
         .tip = ""},
        {.rest = {"--notifyUser", "--"},
         .message = "a value is required for '--notifyUser <NOTIFY_USER>' but none was supplied",
         .tip = ""},
        // A missing value comes before a help request that follows it.
        {.rest = {"--id", "--help"},
         .message = "a value is required for '--id <ID>' but none was supplied",
         .tip = ""},
        // Values that look like options are not taken silently.
        {.rest = {"--id", "-1"},
         .message = "a value is required for '--id <ID>' but none was supplied",
         .tip = "to pass '-1' as a value, use '--id=-1'"},
        {.rest = {"--notifyUser", "-false"},
         .message = "a value is required for '--notifyUser <NOTIFY_USER>' but none was supplied",
         .tip = "to pass '-false' as a value, use '--notifyUser=-false'"},
        {.rest = {"--notifyUser", "--off"},
         .message = "a value is required for '--notifyUser <NOTIFY_USER>' but none was supplied",
         .tip = "to pass '--off' as a value, use '--notifyUser=--off'"},
        // Unknown options and stray words.
        {.rest = {"stray"}, .message = "unexpected argument 'stray' found", .tip = ""},
        {.rest = {"--id", "5", "6"}, .message = "unexpected argument '6' found", .tip = ""},
        {.rest = {"-"}, .message = "unexpected argument '-' found", .tip = ""},
        {.rest = {"-x"}, .message = "unexpected argument '-x' found", .tip = ""},
        {.rest = {"-jx"}, .message = "unexpected argument '-x' found", .tip = ""},
        {.rest = {"-\xC3\xA9"}, .message = "unexpected argument '-\xC3\xA9' found", .tip = ""},
        {.rest = {"--foo"}, .message = "unexpected argument '--foo' found", .tip = ""},
        // Too far from every name to suggest one.
        {.rest = {"--on"}, .message = "unexpected argument '--on' found", .tip = ""},
        {.rest = {"--user"}, .message = "unexpected argument '--user' found", .tip = ""},
        {.rest = {"--", "--json"}, .message = "unexpected argument '--json' found", .tip = ""},
        {.rest = {"--", "--"}, .message = "unexpected argument '--' found", .tip = ""},
        {.rest = {"--", "-h"}, .message = "unexpected argument '-h' found", .tip = ""},
        // Misspelt option names.
        {.rest = {"--notifyuser=true"},
         .message = "unexpected argument '--notifyuser=true' found",
         .tip = "a similar argument exists: '--notifyUser'"},
        {.rest = {"--notify_user", "1"},
         .message = "unexpected argument '--notify_user' found",
         .tip = "a similar argument exists: '--notifyUser'"},
        {.rest = {"--NOTIFYUSER"},
         .message = "unexpected argument '--NOTIFYUSER' found",
         .tip = "a similar argument exists: '--notifyUser'"},
        {.rest = {"--notify"},
         .message = "unexpected argument '--notify' found",
         .tip = "a similar argument exists: '--notifyUser'"},
        {.rest = {"--jsno"},
         .message = "unexpected argument '--jsno' found",
         .tip = "a similar argument exists: '--json'"},
        {.rest = {"--JSON"},
         .message = "unexpected argument '--JSON' found",
         .tip = "a similar argument exists: '--json'"},
        {.rest = {"--ids=5"},
         .message = "unexpected argument '--ids=5' found",
         .tip = "a similar argument exists: '--id'"},
        {.rest = {"--verison"},
         .message = "unexpected argument '--verison' found",
         .tip = "a similar argument exists: '--version'"},
        {.rest = {"--uid"},
         .message = "unexpected argument '--uid' found",
         .tip = "a similar argument exists: '--id'"},
        // The first problem wins; help and version after it are not reached.
        {.rest = {"--id=abc", "--help"},
         .message = "invalid value 'abc' for '--id <ID>': invalid digit found in string",
         .tip = ""},
        {.rest = {"--id", "-5", "--version"},
         .message = "a value is required for '--id <ID>' but none was supplied",
         .tip = "to pass '-5' as a value, use '--id=-5'"},
        {.rest = {"--bogus", "-V"}, .message = "unexpected argument '--bogus' found", .tip = ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.rest));
        // Each row is parsed afresh, so an option counts as repeated only within its own command
        // line.
        expect_error(parse_rest(c.rest), c.message, c.tip);
    }
}

// The message is the same wherever the bad bytes stand and does not quote the word. This check
// comes before the others on that word: a broken id is not reported as an invalid digit, nor a
// broken option name as an unexpected argument. The UTF-8 rules are strict: the encoded surrogate
// ED A0 80 is refused, and so is a sequence cut short at the end of a word, as F0 9F 98 is.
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

TEST(CommandLine, ColourOnlyAddsEscapeSequences) {
    // The rows cover different kinds of report: a bad id, tips of both sorts, a repeated option,
    // an unwanted value, a stray word and bytes that are not text.
    const std::vector<std::vector<std::string>> cases = {
        {"--id=-1"},  {"--notify-user"}, {"--id", "-7"},           {"--json", "-j"},
        {"--json=x"}, {"stray"},         {"--notifyUser", "\xFF"},
    };
    for (const auto& rest : cases) {
        SCOPED_TRACE(::testing::PrintToString(rest));
        // The same words are parsed twice with only the colour flag changed, so that the plain
        // report serves as the expected text for the coloured one.
        const auto plain = parse_rest(rest, false);
        const auto coloured = parse_rest(rest, true);
        ASSERT_TRUE(std::holds_alternative<CliExit>(plain));
        ASSERT_TRUE(std::holds_alternative<CliExit>(coloured));
        const CliExit& p = std::get<CliExit>(plain);
        const CliExit& c = std::get<CliExit>(coloured);
        EXPECT_EQ(c.status, 2);
        EXPECT_EQ(c.out, "");
        // A report that ignored the flag would still be equal after stripping, so the difference
        // is checked by itself.
        EXPECT_NE(c.err, p.err);
        EXPECT_EQ(strip_escapes(c.err), p.err);
        // The report starts with a styled "error:" label.
        EXPECT_TRUE(c.err.starts_with("\x1b[")) << c.err;
        // Takes what stands before the first space, escape sequences included: ESC[1merror:ESC[0m
        // strips to "error:". Without a space, find gives npos and the whole report would be
        // taken, which then fails the comparison.
        EXPECT_EQ(strip_escapes(c.err.substr(0, c.err.find(' '))), "error:") << c.err;
    }
}

}  // namespace
}  // namespace pellwick::frontend
