/*
 * Turns what CLI11 left over after a parse into one line for the user. unknown_argument gathers
 * the leftovers of the tool and of its chosen subcommand, picks the one that comes first in argv
 * and hands it to about, which tells options, subcommand words and stray arguments apart. For a
 * suggestion, about collects the names known at that level and nearest_name ranks them by edit
 * distance. These functions only read the App; add_version_flag is the one that changes it, and
 * has to run before the parse.
 */
#include "unknown_arguments.h"

#include <algorithm>
#include <cstdio>

#include "build_info.h"

namespace tools {

namespace {

// Names are compared without their dashes, so a missing dash costs no edit. A word made only of
// dashes gives an empty string, which nearest_name passes over.
std::string without_dashes(const std::string &name) {
    size_t start = name.find_first_not_of('-');
    return start == std::string::npos ? std::string() : name.substr(start);
}

// Edits between a and b, a swap of two neighbours counting as one ("sgin" is one from
// "sign").
size_t edit_distance(const std::string &a, const std::string &b) {
    // d[i][j] is the distance between the first i characters of a and the first j of b; row 0 and
    // column 0 stand for the empty text, hence the extra one in each size.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // For "sgin" and "sign" this holds at i = 3, j = 3: d[1][1] is 0, so the swap makes
            // d[3][3] 1, where single edits alone would give 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

bool starts_with(const std::string &text, const std::string &prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The names a command line may use at app's level: its long and short options, and its
// subcommands when subcommands is set.
std::vector<std::string> option_names(const CLI::App &app) {
    std::vector<std::string> names;
    for (const CLI::Option *option : app.get_options()) {
        for (const std::string &name : option->get_lnames()) {
            names.push_back("--" + name);
        }
        for (const std::string &name : option->get_snames()) {
            names.push_back("-" + name);
        }
    }
    return names;
}

std::vector<std::string> subcommand_names(const CLI::App &app) {
    std::vector<std::string> names;
    // The filter that accepts everything is needed: without one, get_subcommands returns just the
    // subcommands the parse has met.
    for (const CLI::App *sub : app.get_subcommands([](const CLI::App *) { return true; })) {
        names.push_back(sub->get_name());
    }
    return names;
}

// Recurses up to the tool itself, giving for example "smtool sign".
std::string command_name(const CLI::App &app) {
    const CLI::App *parent = app.get_parent();
    return parent == nullptr ? app.get_name() : command_name(*parent) + " " + app.get_name();
}

std::string suggestion(const std::string &word, const std::vector<std::string> &names,
                       const std::string &otherwise) {
    std::string nearest = nearest_name(word, names);
    return nearest.empty() ? " (" + otherwise + ")" : "; did you mean " + nearest + "?";
}

// One line about an argument that app did not take.
std::string about(const CLI::App &app, const std::string &argument) {
    const std::string help = command_name(app) + " --help";
    if (argument.size() > 1 && argument[0] == '-') {
        // "--keys=x" is the option --keys.
        std::string option = argument.substr(0, argument.find('='));
        // An option typed after the subcommand though it belongs before it: "hsmpack pack
        // --version" is answered with "hsmpack --version" instead of a similar name.
        const CLI::App *parent = app.get_parent();
        if (parent != nullptr) {
            std::vector<std::string> own = option_names(*parent);
            if (std::find(own.begin(), own.end(), option) != own.end()) {
                return "unknown option " + option + " for " + app.get_name() + " (it is " +
                       command_name(*parent) + "'s own: " + command_name(*parent) + " " + option +
                       ")";
            }
        }
        return "unknown option " + option +
               suggestion(option, option_names(app), help + " lists the options");
    }
    // Only a stray word at the tool's own level can be a mistyped subcommand; after a subcommand
    // it is just one argument too many.
    if (app.get_parent() == nullptr && !subcommand_names(app).empty()) {
        return "unknown subcommand " + argument +
               suggestion(argument, subcommand_names(app), help + " lists the subcommands");
    }
    return "unexpected argument " + argument + " (" + help + " shows the usage)";
}

} // namespace

std::string nearest_name(const std::string &word, const std::vector<std::string> &names) {
    const std::string bare = without_dashes(word);
    if (bare.empty()) {
        return "";
    }
    // One slip in a short word, two in a longer one.
    const size_t allowed = bare.size() < 3 ? 0 : bare.size() < 6 ? 1 : 2;
    std::string best;
    // One more than allowed, so the strict comparison below accepts distances up to allowed; on a
    // tie the earlier name stays.
    size_t best_distance = allowed + 1;
    for (const std::string &name : names) {
        const std::string known = without_dashes(name);
        if (known.empty()) {
            continue;
        }
        size_t distance = edit_distance(bare, known);
        // A shortening ("--ver") or a longer spelling ("--keyfile") of a name.
        if (distance > allowed && bare.size() >= 2 &&
            (starts_with(known, bare) || starts_with(bare, known))) {
            // Counts as the weakest match still accepted: "ver" is 4 edits from "version" but gets
            // 1, and a name with a smaller distance still wins.
            distance = allowed;
        }
        if (distance < best_distance) {
            best = name;
            best_distance = distance;
        }
    }
    return best;
}

std::optional<std::string> unknown_argument(const CLI::App &app, int argc, char **argv) {
    // Each argument not taken, with the command whose level it was left at.
    std::vector<std::pair<std::string, const CLI::App *>> left;
    for (const std::string &argument : app.remaining(false)) {
        left.emplace_back(argument, &app);
    }
    for (const CLI::App *sub : app.get_subcommands()) {
        for (const std::string &argument : sub->remaining(false)) {
            left.emplace_back(argument, sub);
        }
    }
    // left is grouped by level, not by position, so argv decides which argument is named first.
    for (int i = 1; i < argc; ++i) {
        for (const auto &[argument, owner] : left) {
            if (argument == argv[i]) {
                return about(*owner, argument);
            }
        }
    }
    // A leftover need not equal a whole argv entry, as when CLI11 has split a group of short
    // options; the first one collected is named then.
    if (!left.empty()) {
        return about(*left.front().second, left.front().first);
    }
    return std::nullopt;
}

std::string help_hint(const CLI::App &app) {
    std::vector<CLI::App *> chosen = app.get_subcommands();
    return " (see " + (chosen.empty() ? app.get_name() : command_name(*chosen.front())) +
           " --help)";
}

void add_version_flag(CLI::App &app) {
    // The text is put together here, so app must already have its name.
    app.set_version_flag("--version",
                         app.get_name() + " " + build_version() + " (" + build_commit() + ")",
                         "Print the version and the commit it was built from");
}

} // namespace tools
