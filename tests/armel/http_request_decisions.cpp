// The URL and request decisions: every prefix of a table of URLs and each line of the seeds
// given (the configuration corpus) split as a URL, with the request formatted for each that
// parses; ports and resume offsets at the edges of 32 and 64 bits; the query suffix for
// values to escape, in every buffer size up to its own.
#include <string>
#include <vector>

#include "common/launcher_limits.h"
#include "decisions.h"
#include "download/http_request.h"

namespace http_request_decisions {

using decisions::line;

const char *const URLS[] = {
    "http://dl.example.com/vesk/ASInit?Building=target_zun",
    "HTTP://Host:8080/a?b=c",
    "http://10.0.0.172:80?x",
    "http://h:65535/",
    "http://h:65536/",
    "http://h:0/",
    "http://h:/",
    "http://:80/",
    "https://h/",
    "http://h/a b",
    "http://h/\x7f",
    "http://h:08x/",
    "http://h/p#frag?x",
    "http://[::1]:80/",
    "http://u@h/",
    "http://h/vesk/ASInit",
};

void parse(const std::string &label, const std::string &url, int32_t offset) {
    decisions::count_input();
    HttpUrl parts = {};
    HttpUrlCheck check = http_check_url(url.c_str(), &parts);
    if (check != HTTP_URL_OK) {
        line("%s: check=%d (%s)", label.c_str(), static_cast<int>(check),
             http_url_check_text(check));
        return;
    }
    // The request in both forms: to the server itself and to a proxy.
    for (HttpTargetForm form : {HTTP_TARGET_ORIGIN, HTTP_TARGET_ABSOLUTE}) {
        char request[HTTP_REQUEST_SIZE];
        int32_t len = http_format_request(request, sizeof request, url.c_str(), "&imsi=1", &parts,
                                          form, offset);
        std::string text =
            len < 0 ? "-" : decisions::printable(request, static_cast<size_t>(len), 400);
        line("%s: check=0 host=\"%s\" port=%d form=%d request(%d)=\"%s\"", label.c_str(),
             decisions::printable(parts.host, parts.host_len).c_str(), static_cast<int>(parts.port),
             static_cast<int>(form), static_cast<int>(len), text.c_str());
    }
}

void every_prefix(const std::string &name, const std::string &url) {
    for (size_t n = 0; n <= url.size(); ++n) {
        parse(name + " prefix " + std::to_string(n), url.substr(0, n), 0);
    }
}

} // namespace http_request_decisions
using namespace http_request_decisions;

int main(int argc, char **argv) {
    for (size_t i = 0; i < sizeof URLS / sizeof URLS[0]; ++i) {
        every_prefix("url " + std::to_string(i), URLS[i]);
    }
    for (const decisions::Seed &seed : decisions::read_seeds(argc, argv)) {
        std::string text(seed.bytes.begin(), seed.bytes.end());
        size_t start = 0;
        for (int number = 1; start <= text.size(); ++number) {
            size_t end = text.find('\n', start);
            end = end == std::string::npos ? text.size() : end;
            parse(seed.name + " line " + std::to_string(number), text.substr(start, end - start),
                  0);
            start = end + 1;
        }
    }
    for (const decisions::EdgeNumber &number : decisions::edge_numbers()) {
        parse("edge port " + number.text, "http://h:" + number.text + "/m", 0);
    }
    for (int32_t offset : decisions::edge_i32()) {
        parse("edge offset " + std::to_string(offset), URLS[0], offset);
    }
    // Values to escape, cut to every size of the buffer.
    const char *imsi = "460001234567890";
    const char *agent = "Phone/1.0 (x&y#z%) \x01\xe9";
    for (uint32_t size = 0; size <= HTTP_QUERY_SUFFIX_SIZE; ++size) {
        decisions::count_input();
        char out[HTTP_QUERY_SUFFIX_SIZE + 1];
        uint32_t len = http_build_query_suffix(out, size, imsi, agent);
        line("suffix size %u: %u \"%s\"", static_cast<unsigned>(size), static_cast<unsigned>(len),
             size > 0 ? decisions::printable(out, len, 200).c_str() : "");
    }
    return decisions::finish();
}
