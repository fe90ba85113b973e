// hsmpack: a shared object into a host module file (header, tags, payload), or the header
// of a host module file shown. Format and output: docs/host-module-format.md.
//
// Exit status: 0 done, 1 a bad file or tag, 2 bad usage; every error is one line on
// standard error.
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "base/terminal_text.h"
#include "files.h"
#include "modules/elf_payload.h"
#include "modules/module_file.h"
#include "modules/sm_host_interface.h"
#include "output_file.h"
#include "unknown_arguments.h"

namespace {

namespace hm = host::modules;

const int EXIT_BAD_FILE = 1;
const int EXIT_USAGE = 2;

// One line, whatever bytes a path put into the text.
void print_error(const std::string &message) {
    std::fprintf(stderr, "hsmpack: %s\n", host::terminal_text(message).c_str());
}

// Returns the exit status, so that pack and show can report and leave in one statement.
int fail(const std::string &message) {
    print_error(message);
    return EXIT_BAD_FILE;
}

// "N=VALUE" split; N a tag number.
bool split_tag(const std::string &option, uint32_t &tag, std::string &value, std::string &error) {
    size_t equals = option.find('=');
    try {
        size_t used = 0;
        unsigned long number = std::stoul(option.substr(0, equals), &used);
        // stoul stops at the first character that is no digit, so used must land exactly on the
        // equals sign: "7x=1" stops at 1 while the sign is at 2, and is refused. A text without
        // any equals sign can convert too, hence the separate test. stoul's own exceptions, for no
        // digits or too large a number, end in the same catch.
        if (equals == std::string::npos || used != equals || number > UINT32_MAX) {
            throw std::invalid_argument(option);
        }
        tag = static_cast<uint32_t>(number);
    } catch (const std::exception &) {
        error = "a tag is N=VALUE with N a number, got '" + option + "'";
        return false;
    }
    // Only the first equals sign splits, so a value may contain more of them: "9=a=b" gives the
    // value "a=b". An empty value passes here; the integer tags refuse it later, the text tags
    // keep it.
    value = option.substr(equals + 1);
    return true;
}

struct PackOptions {
    std::string payload;
    std::string output;
    std::vector<std::string> integer_tags;
    std::vector<std::string> text_tags;
    bool no_store_tag = false;
    bool force = false;
};

struct ShowOptions {
    std::string path;
    bool json = false;
};

// The tags of the command line, and tag 5 unless left out or given. A tag given twice is an
// error that names both.
bool collect_tags(const PackOptions &opt, std::map<uint32_t, std::vector<uint8_t>> &tags,
                  std::string &error) {
    std::map<uint32_t, std::string> given; // each tag's option as it was written
    auto take = [&](const char *option_name, const std::string &option, bool integer) {
        uint32_t tag = 0;
        std::string value;
        if (!split_tag(option, tag, value, error)) {
            return false;
        }
        std::string written = std::string(option_name) + " " + option;
        if (auto [at, fresh] = given.emplace(tag, written); !fresh) {
            error =
                "tag " + std::to_string(tag) + " is given twice: " + at->second + " and " + written;
            return false;
        }
        if (!integer) {
            tags[tag] = std::vector<uint8_t>(value.begin(), value.end());
            return true;
        }
        try {
            size_t used = 0;
            long long number = std::stoll(value, &used, 0);
            if (used != value.size() || number < INT32_MIN || number > UINT32_MAX) {
                throw std::invalid_argument(value);
            }
            tags[tag] = hm::tag_integer(static_cast<uint32_t>(number));
        } catch (const std::exception &) {
            error = "--tag " + option + ": the value is not a 32-bit integer";
            return false;
        }
        return true;
    };
    for (const std::string &option : opt.integer_tags) {
        if (!take("--tag", option, true)) {
            return false;
        }
    }
    for (const std::string &option : opt.text_tags) {
        if (!take("--tag-text", option, false)) {
            return false;
        }
    }
    if (!opt.no_store_tag && tags.count(hm::kStoreModuleTag) == 0) {
        tags[hm::kStoreModuleTag] = hm::tag_integer(1);
    }
    size_t header = hm::kFixedHeaderSize + tags.size() * hm::kTagEntrySize;
    for (const auto &[tag, value] : tags) {
        header += value.size();
    }
    if (tags.size() > hm::kMaxTags || header + hm::kPayloadAlignment > hm::kMaxHeaderSize) {
        error = "too many tags, or tag values too long for the header";
        return false;
    }
    return true;
}

// The entries a store module exports; "" when the payload has them all, else the error.
std::string missing_entries(const std::string &path, const hm::ElfPayload &elf) {
    static const char *const entries[] = {SM_ENTRY_START_SYMBOL, SM_ENTRY_EXIT_SYMBOL,
                                          SM_ENTRY_COMMAND_SYMBOL, SM_ENTRY_POLL_SYMBOL};
    if (!elf.has_section_headers) {
        return path + " has no section headers, so its entries cannot be seen";
    }
    std::string missing;
    std::string all;
    for (const char *entry : entries) {
        all += std::string(all.empty() ? "" : ", ") + entry;
        if (std::find(elf.exported_functions.begin(), elf.exported_functions.end(), entry) ==
            elf.exported_functions.end()) {
            missing += std::string(missing.empty() ? "" : ", ") + entry;
        }
    }
    return missing.empty()
               ? ""
               : path + " does not export " + missing + " (a store module exports " + all + ")";
}

int pack(const PackOptions &opt) {
    std::string error;
    hsmpack::Input payload;
    if (!hsmpack::read_input(opt.payload, hm::kMaxPayloadSize, hm::kMaxPayloadSize, payload,
                             error)) {
        return fail(error);
    }
    std::string fault;
    std::optional<hm::ElfPayload> elf = hm::check_elf_payload(payload.head, &fault);
    if (!elf) {
        return fail(opt.payload + " " + fault);
    }
    if (std::string missing = missing_entries(opt.payload, *elf); !missing.empty()) {
        return fail(missing);
    }
    std::map<uint32_t, std::vector<uint8_t>> tags;
    if (!collect_tags(opt, tags, error)) {
        return fail(error);
    }
    tools::OutputFile out;
    if (!out.open(opt.output, 0666, opt.force, error)) {
        return fail(error);
    }
    const std::vector<uint8_t> file = hm::build_module_file(tags, payload.head);
    if (!out.write(file.data(), file.size(), error) || !out.commit(error)) {
        return fail(error);
    }
    std::string numbers;
    for (const auto &[tag, value] : tags) {
        numbers += (numbers.empty() ? "" : ", ") + std::to_string(tag);
    }
    std::printf("packed %s: %zu bytes of payload from %s, %s\n",
                host::terminal_text(opt.output).c_str(), payload.head.size(),
                host::terminal_text(opt.payload).c_str(),
                numbers.empty() ? "no tags" : ("tags " + numbers).c_str());
    return 0;
}

// Lowest byte first: 2c 01 00 00 is 44 + 256 = 300. The top byte is cast before the shift, as a
// value from 0x80 up would not fit a signed int after moving 24 bits.
uint32_t tag_integer_value(const uint8_t *v) {
    return v[0] | v[1] << 8 | v[2] << 16 | static_cast<uint32_t>(v[3]) << 24;
}

std::string hex(const uint8_t *bytes, size_t len) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < len; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}

void print_header_json(const ShowOptions &opt, const hsmpack::Input &file,
                       const hm::ModuleHeader &header, uint64_t after) {
    nlohmann::json tags = nlohmann::json::array();
    for (const auto &[tag, value] : header.tags) {
        // The offset counts from the start of the file, and head starts there too, so it can be
        // used as an index without adjustment.
        const uint8_t *bytes = file.head.data() + value.offset;
        nlohmann::json entry = {
            {"tag", tag}, {"length", value.length}, {"hex", hex(bytes, value.length)}};
        // The length is all that is known of a value's type, so a text of four bytes gets a number
        // as well: "abcd" shows 1684234849 beside its hex form.
        if (value.length == 4) {
            entry["integer"] = tag_integer_value(bytes);
        }
        tags.push_back(entry);
    }
    nlohmann::json object = {{"module", opt.path},
                             {"file_size", file.size},
                             {"format_version", header.version},
                             {"payload_offset", header.payload_offset},
                             {"payload_length", header.payload_length},
                             {"after_payload", after},
                             {"tags", tags}};
    // A path may hold bytes that are not UTF-8, on which dump throws by default; replace puts a
    // substitute character there. The indent of -1 keeps the object on one line, and the output is
    // plain ASCII.
    std::string text = object.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    std::printf("%s\n", text.c_str());
}

void print_header_text(const hsmpack::Input &file, const hm::ModuleHeader &header, uint64_t after) {
    std::printf("version %u\npayload %u bytes at %u\n", header.version, header.payload_length,
                header.payload_offset);
    for (const auto &[tag, value] : header.tags) {
        std::printf("tag %u: %u bytes", tag, value.length);
        if (value.length == 4) {
            std::printf(" (%u)", tag_integer_value(file.head.data() + value.offset));
        }
        std::printf("\n");
    }
    std::printf("after the payload: %llu bytes\n", static_cast<unsigned long long>(after));
}

int show(const ShowOptions &opt) {
    std::string error;
    hsmpack::Input file;
    // The header and its tag values lie within the first kMaxHeaderSize bytes, and only
    // those are read, whatever the file's size.
    if (!hsmpack::read_input(opt.path, UINT64_MAX, hm::kMaxHeaderSize, file, error)) {
        return fail(error);
    }
    auto header = hm::parse_header(file.head, file.size, &error);
    if (!header) {
        return fail(opt.path + ": " + error);
    }
    // The sum is made in 64 bits so that two large 32-bit values cannot wrap. The result makes
    // sense only while the payload ends within the file, which is why parse_header is given the
    // full size and not the length of head.
    uint64_t after = file.size - (uint64_t{header->payload_offset} + header->payload_length);
    if (opt.json) {
        print_header_json(opt, file, *header, after);
    } else {
        print_header_text(file, *header, after);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    CLI::App cli{"hsmpack: wraps a shared object into a host module file", "hsmpack"};
    cli.footer("Exit status: 0 done, 1 a bad file or tag, 2 bad usage.");
    tools::add_version_flag(cli);
    cli.require_subcommand(0, 1);
    PackOptions pack_opt;
    CLI::App *pack_cmd = cli.add_subcommand("pack", "write a host module file");
    pack_cmd->add_option("--in", pack_opt.payload, "the ELF shared object")
        ->required()
        ->type_name("FILE");
    pack_cmd->add_option("--out", pack_opt.output, "the module file to write")
        ->required()
        ->type_name("FILE");
    pack_cmd->add_option("--tag", pack_opt.integer_tags, "tag N=INTEGER (32-bit, repeatable)")
        ->type_name("N=INTEGER");
    pack_cmd->add_option("--tag-text", pack_opt.text_tags, "tag N=TEXT (repeatable)")
        ->type_name("N=TEXT");
    pack_cmd->add_flag("--no-store-tag", pack_opt.no_store_tag,
                       "leave out tag 5 (a store module for this platform)");
    pack_cmd->add_flag("--force", pack_opt.force, "replace the module file if it exists");
    ShowOptions show_opt;
    CLI::App *show_cmd = cli.add_subcommand("show", "print the header of a host module file");
    show_cmd->add_option("MODULE", show_opt.path, "the module file")->required()->type_name("FILE");
    show_cmd->add_flag("--json", show_opt.json, "print the header as one JSON object");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        if (e.get_exit_code() == 0) {
            return cli.exit(e);
        }
        std::optional<std::string> unknown = tools::unknown_argument(cli, argc, argv);
        print_error(unknown ? *unknown : e.what() + tools::help_hint(cli));
        return EXIT_USAGE;
    }
    if (!*pack_cmd && !*show_cmd) {
        print_error("a subcommand is needed: pack or show (see hsmpack --help)");
        return EXIT_USAGE;
    }
    return *pack_cmd ? pack(pack_opt) : show(show_opt);
}
