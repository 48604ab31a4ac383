// SPDX-License-Identifier: GPL-3.0-or-later
#include "front/command_line.h"

#include "front/version.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

namespace front {

namespace {

// The options QGuiApplication, QApplication and the xcb platform take out of the arguments
// themselves, with one dash or two, the ones with a value also as -name=value.
struct WindowSystemOption {
    // Without its dashes; skipWindowSystemOption() strips them before comparing.
    std::string_view name;
    bool takesValue;
};
// clang-format off
constexpr std::array kWindowSystemOptions{
    WindowSystemOption{"platform",           true},
    WindowSystemOption{"platformpluginpath", true},
    WindowSystemOption{"platformtheme",      true},
    WindowSystemOption{"plugin",             true},
    WindowSystemOption{"qwindowgeometry",    true},
    WindowSystemOption{"geometry",           true},
    WindowSystemOption{"qwindowtitle",       true},
    WindowSystemOption{"title",              true},
    WindowSystemOption{"qwindowicon",        true},
    WindowSystemOption{"icon",               true},
    WindowSystemOption{"display",            true},
    WindowSystemOption{"name",               true},
    WindowSystemOption{"session",            true},
    WindowSystemOption{"style",              true},
    WindowSystemOption{"stylesheet",         true},
    WindowSystemOption{"reverse",            false},
    WindowSystemOption{"widgetcount",        false},
    WindowSystemOption{"testability",        false},
    WindowSystemOption{"nograb",             false},
    WindowSystemOption{"dograb",             false},
    WindowSystemOption{"sync",               false},
};
// clang-format on

// The program's own options. A short name is one letter; "value" names the value an option
// takes, empty for a switch.
struct Option {
    // The enumerators double as indexes into kOptions and into the tallies of parseCommandLine(),
    // so their order must match the table's rows.
    enum class Name { Help, Version, Verbose, Press, Stop, StopAll };
    Name name;
    char shortName;
    std::string_view longName;
    std::string_view value;
};
// clang-format off
constexpr std::array kOptions{
    Option{Option::Name::Help,    'h',  "help",     ""},
    Option{Option::Name::Version, 'v',  "version",  ""},
    Option{Option::Name::Verbose, '\0', "verbose",  ""},
    Option{Option::Name::Press,   '\0', "press",    "N"},
    Option{Option::Name::Stop,    '\0', "stop",     "N"},
    Option{Option::Name::StopAll, '\0', "stop-all", ""},
};
// clang-format on
// What was given of each option is kept at its name's index.
constexpr bool inNameOrder() {
    for (std::size_t i = 0; i < kOptions.size(); ++i)
        if (std::size_t(kOptions[i].name) != i)
            return false;
    return true;
}
// Rows out of order stop the build here; otherwise count() would read one option's tally under
// another's name.
static_assert(inNameOrder());

// Written by hand, not built from kOptions, so a change to the table must be repeated here.
constexpr std::string_view kHelpOptionsAndArguments =
    R"(Options:
  -h, --help     Displays help on commandline options.
  -v, --version  Displays version information.
  --verbose      Logs on standard error what the program does with the sound
                 output, the checks of new files and the preset lists.
  --press <N>    Fires pad N (1-10) of the running Tobermix, as its digit key
                 does.
  --stop <N>     Stops pad N (1-10) of the running Tobermix.
  --stop-all     Stops every pad of the running Tobermix at once, as Esc does.

Arguments:
  list           PAD Preset List (.tbmx) to open at start; with Tobermix
                 already running, it opens the list there.
)";

std::string helpText() {
    return std::string("Usage: ") + kExecutableName + " [options] [list]\n" + kDescription +
           "\n\n" + std::string(kHelpOptionsAndArguments);
}

// substr() stops at the end of text, so a text shorter than start simply compares unequal.
bool startsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

// Whether the argument at i is one of the window system's options; i moves past its value.
bool skipWindowSystemOption(const std::vector<std::string>& arguments, std::size_t& i) {
    // The argument must start with a dash and hold at least two characters, which the caller
    // checks first. For "-style fusion" the name is "style" and i moves on to "fusion", which the
    // caller's loop then steps over. For "--style=fusion" the value is in the same argument and i
    // stays.
    std::string_view name = arguments[i];
    name.remove_prefix(startsWith(name, "--") ? 2 : 1);
    for (const WindowSystemOption& option : kWindowSystemOptions) {
        if (name == option.name) {
            if (option.takesValue)
                ++i;
            return true;
        }
        // The "=" must directly follow the name: "stylesheet=x" also starts with "style", but the
        // next character is "s", so the search goes on to the "stylesheet" row.
        if (option.takesValue && startsWith(name, option.name) &&
            name.size() > option.name.size() && name[option.name.size()] == '=')
            return true;
    }
    return false;
}

CommandLine usageError(const std::string& problem, bool aboutAnOption) {
    CommandLine result;
    result.action = CommandLine::Action::UsageError;
    result.optionError = aboutAnOption;
    const std::string name = kExecutableName;
    result.text = name + ": " + problem + "\nUsage: " + name + " [options] [list]\nTry '" + name +
                  " --help' for more information.\n";
    return result;
}

// The pointer leads into kOptions itself, not to a copy; take() works out the option's index from
// that address.
const Option* findLong(std::string_view name) {
    for (const Option& option : kOptions)
        if (option.longName == name)
            return &option;
    return nullptr;
}

// '\0' marks an option without a short name, so it is kept from matching as a letter.
const Option* findShort(char name) {
    for (const Option& option : kOptions)
        if (option.shortName != '\0' && option.shortName == name)
            return &option;
    return nullptr;
}

// What was given of one option: how often, and its values.
struct Given {
    // Raised even when the value is missing or unexpected; valueError then ends the parse before
    // values is read.
    int count = 0;
    std::vector<std::string> values;
};

// At most two digits reach stoi(), so it can neither throw nor overflow. "7" and "07" both give 7;
// "0", "11", "+5" and an empty value give nothing.
std::optional<int> padNumber(const std::string& value) {
    if (value.empty() || value.size() > 2 ||
        value.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int number = std::stoi(value);
    if (number < 1 || number > 10)
        return std::nullopt;
    return number;
}

} // namespace

// Works in two passes: the loop only collects tallies, lists and errors, then the checks below
// judge them in order of precedence. Unknown options come first, then value errors, help, version,
// and conflicts between commands and lists. So "--help --bogus" is a usage error, while "--help
// --press 99" shows the help, since pad numbers are checked last.
CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    std::array<Given, kOptions.size()> given;
    std::vector<std::string> lists;
    std::vector<std::string> unknown;
    std::string valueError;
    auto take = [&](const Option& option) -> Given& {
        Given& g = given[std::size_t(&option - kOptions.data())];
        ++g.count;
        return g;
    };

    // Starts at 1 because the first argument is the program's own name.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Everything after a bare "--" is a list, even a file name that starts with a dash.
        if (argument == "--") {
            lists.insert(lists.end(), arguments.begin() + std::ptrdiff_t(i) + 1, arguments.end());
            break;
        }
        // An empty argument or a lone "-" counts as a list name too.
        if (argument.size() < 2 || argument[0] != '-') {
            lists.push_back(argument);
            continue;
        }
        // Must come before the program's own options, or "-title" would be split into single
        // letters and reported as unknown.
        if (skipWindowSystemOption(arguments, i))
            continue;
        if (startsWith(argument, "--")) {
            const std::size_t equals = argument.find('=');
            // For "--press=3" equals is 7, so five characters from position 2 give "press".
            // Without "=" the count is huge and substr() takes the rest of the argument.
            const std::string name = argument.substr(2, equals - 2);
            const Option* option = findLong(name);
            if (!option) {
                unknown.push_back(name);
                continue;
            }
            Given& g = take(*option);
            if (option->value.empty()) {
                // Only the first value error is kept, here and below.
                if (equals != std::string::npos && valueError.empty())
                    valueError = "Unexpected value after '--" + name + "'.";
            } else if (equals != std::string::npos) {
                // "--press=" stores an empty value, which padNumber() refuses later.
                g.values.push_back(argument.substr(equals + 1));
            } else if (i + 1 < arguments.size()) {
                // The next argument is taken whatever it looks like: "--press --stop" makes
                // "--stop" the value, which then fails as a pad number. Moving i keeps it from
                // being read again as an option.
                g.values.push_back(arguments[++i]);
            } else if (valueError.empty()) {
                valueError = "Missing value after '--" + name + "'.";
            }
            continue;
        }
        // Single letters, which may come together as in -hv.
        for (std::size_t c = 1; c < argument.size(); ++c) {
            // The options with a letter are both switches, so no value is looked for here.
            if (const Option* option = findShort(argument[c]))
                take(*option);
            else
                unknown.push_back(std::string(1, argument[c]));
        }
    }

    auto count = [&](Option::Name name) { return given[std::size_t(name)].count; };
    if (unknown.size() == 1)
        return usageError("Unknown option '" + unknown.front() + "'.", true);
    if (unknown.size() > 1) {
        std::string names;
        for (const std::string& name : unknown)
            names += (names.empty() ? "" : ", ") + name;
        return usageError("Unknown options: " + names + ".", true);
    }
    if (!valueError.empty())
        return usageError(valueError, true);
    if (count(Option::Name::Help) > 0) {
        CommandLine result;
        result.action = CommandLine::Action::ShowHelp;
        result.text = helpText();
        return result;
    }
    if (count(Option::Name::Version) > 0) {
        CommandLine result;
        result.action = CommandLine::Action::ShowVersion;
        result.text = std::string(kExecutableName) + " " + kVersion + "\n";
        return result;
    }
    // Adds up occurrences, not kinds, so "--press 1 --press 2" is refused as well. Past this check
    // at most one command is left, with at most one value.
    const int commands =
        count(Option::Name::Press) + count(Option::Name::Stop) + count(Option::Name::StopAll);
    if (commands > 1)
        return usageError("one of --press, --stop and --stop-all at a time", true);
    if (commands == 1 && !lists.empty())
        return usageError("a preset list cannot go with --press, --stop or --stop-all", true);
    // The one usage error here that is not about an option, hence false.
    if (lists.size() > 1)
        return usageError(
            "one preset list at most, " + std::to_string(lists.size()) + " were given", false);

    CommandLine result;
    for (const auto& [name, action] :
         {std::pair{Option::Name::Press, CommandLine::Action::PressPad},
          std::pair{Option::Name::Stop, CommandLine::Action::StopPad}}) {
        // A count above 0 guarantees a value by now, since a missing one has already returned as
        // valueError; front() relies on that.
        const Given& g = given[std::size_t(name)];
        if (g.count == 0)
            continue;
        const std::optional<int> pad = padNumber(g.values.front());
        if (!pad)
            return usageError("--" + std::string(kOptions[std::size_t(name)].longName) +
                                  " takes a pad number from 1 to 10, not '" + g.values.front() +
                                  "'",
                              true);
        result.action = action;
        result.pad = *pad;
    }
    if (count(Option::Name::StopAll) > 0)
        result.action = CommandLine::Action::StopAll;
    result.verbose = count(Option::Name::Verbose) > 0;
    if (!lists.empty()) {
        std::error_code error;
        // A relative name is resolved against this process's working directory, which an already
        // running Tobermix need not share. The overload with an error code reports failure instead
        // of throwing, and the name is then kept as given. Normalising works on the text alone:
        // "/a/b/../c.tbmx" becomes "/a/c.tbmx" whether or not the file exists.
        const std::filesystem::path absolute = std::filesystem::absolute(lists.front(), error);
        result.listFile =
            (error ? std::filesystem::path(lists.front()) : absolute).lexically_normal().string();
    }
    return result;
}

} // namespace front
