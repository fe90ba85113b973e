// hsmpack: a shared object into a host module file (header, tags, payload), or the header
// of a host module file shown. Format: docs/host-module-format.md.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "modules/module_file.h"

namespace {

namespace hm = host::modules;

int fail(const std::string &message) {
    std::fprintf(stderr, "hsmpack: %s\n", message.c_str());
    return 1;
}

bool read_file(const std::string &path, std::vector<uint8_t> &out, std::string &error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

// Writes beside the target and renames, so a reader never sees half a file.
bool write_file(const std::string &path, const std::vector<uint8_t> &bytes, std::string &error) {
    std::string temp = path + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            error = "cannot write " + temp;
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// "N=VALUE" split; N a tag number.
bool split_tag(const std::string &option, uint32_t &tag, std::string &value, std::string &error) {
    size_t equals = option.find('=');
    try {
        size_t used = 0;
        unsigned long number = std::stoul(option.substr(0, equals), &used);
        if (equals == std::string::npos || used != equals || number > UINT32_MAX) {
            throw std::invalid_argument(option);
        }
        tag = static_cast<uint32_t>(number);
    } catch (const std::exception &) {
        error = "a tag is N=VALUE with N a number, got '" + option + "'";
        return false;
    }
    value = option.substr(equals + 1);
    return true;
}

struct PackOptions {
    std::string payload;
    std::string output;
    std::vector<std::string> integer_tags;
    std::vector<std::string> text_tags;
    bool no_store_tag = false;
};

int pack(const PackOptions &opt) {
    std::string error;
    std::vector<uint8_t> payload;
    if (!read_file(opt.payload, payload, error)) {
        return fail(error);
    }
    if (payload.size() < 4 || std::memcmp(payload.data(),
                                          "\x7f"
                                          "ELF",
                                          4) != 0) {
        return fail(opt.payload + " is not an ELF shared object");
    }
    if (payload.size() > hm::kMaxPayloadSize) {
        return fail(opt.payload + " is larger than a module payload may be");
    }
    std::map<uint32_t, std::vector<uint8_t>> tags;
    if (!opt.no_store_tag) {
        tags[hm::kStoreModuleTag] = hm::tag_integer(1);
    }
    for (const std::string &option : opt.integer_tags) {
        uint32_t tag = 0;
        std::string value;
        if (!split_tag(option, tag, value, error)) {
            return fail(error);
        }
        try {
            size_t used = 0;
            long long number = std::stoll(value, &used, 0);
            if (used != value.size() || number < INT32_MIN || number > UINT32_MAX) {
                throw std::invalid_argument(value);
            }
            tags[tag] = hm::tag_integer(static_cast<uint32_t>(number));
        } catch (const std::exception &) {
            return fail("--tag " + option + ": the value is not a 32-bit integer");
        }
    }
    for (const std::string &option : opt.text_tags) {
        uint32_t tag = 0;
        std::string value;
        if (!split_tag(option, tag, value, error)) {
            return fail(error);
        }
        tags[tag] = std::vector<uint8_t>(value.begin(), value.end());
    }
    size_t header = hm::kFixedHeaderSize + tags.size() * hm::kTagEntrySize;
    for (const auto &[tag, value] : tags) {
        header += value.size();
    }
    if (tags.size() > hm::kMaxTags || header + hm::kPayloadAlignment > hm::kMaxHeaderSize) {
        return fail("too many tags, or tag values too long for the header");
    }
    std::vector<uint8_t> file = hm::build_module_file(tags, payload);
    if (!write_file(opt.output, file, error)) {
        return fail(error);
    }
    return 0;
}

int show(const std::string &path) {
    std::string error;
    std::vector<uint8_t> bytes;
    if (!read_file(path, bytes, error)) {
        return fail(error);
    }
    std::span<const uint8_t> head(bytes.data(), std::min<size_t>(bytes.size(), hm::kMaxHeaderSize));
    auto header = hm::parse_header(head, bytes.size(), &error);
    if (!header) {
        return fail(path + ": " + error);
    }
    std::printf("version %u\npayload %u bytes at %u\n", header->version, header->payload_length,
                header->payload_offset);
    for (const auto &[tag, value] : header->tags) {
        std::printf("tag %u: %u bytes", tag, value.length);
        if (value.length == 4) {
            const uint8_t *v = bytes.data() + value.offset;
            std::printf(" (%u)", v[0] | v[1] << 8 | v[2] << 16 | static_cast<uint32_t>(v[3]) << 24);
        }
        std::printf("\n");
    }
    uint64_t after = bytes.size() - (uint64_t{header->payload_offset} + header->payload_length);
    std::printf("after the payload: %llu bytes\n", static_cast<unsigned long long>(after));
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    CLI::App cli{"hsmpack: wraps a shared object into a host module file"};
    cli.require_subcommand(1);
    PackOptions pack_opt;
    CLI::App *pack_cmd = cli.add_subcommand("pack", "write a host module file");
    pack_cmd->add_option("--in", pack_opt.payload, "the ELF shared object")->required();
    pack_cmd->add_option("--out", pack_opt.output, "the module file to write")->required();
    pack_cmd->add_option("--tag", pack_opt.integer_tags, "tag N=INTEGER (32-bit, repeatable)");
    pack_cmd->add_option("--tag-text", pack_opt.text_tags, "tag N=TEXT (repeatable)");
    pack_cmd->add_flag("--no-store-tag", pack_opt.no_store_tag,
                       "leave out tag 5 (a store module for this platform)");
    std::string show_path;
    CLI::App *show_cmd = cli.add_subcommand("show", "print the header of a host module file");
    show_cmd->add_option("MODULE", show_path, "the module file")->required();
    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        std::fputs(cli.help().c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError &e) {
        std::fprintf(stderr, "hsmpack: %s\n", e.what());
        return 2;
    }
    return *pack_cmd ? pack(pack_opt) : show(show_path);
}
