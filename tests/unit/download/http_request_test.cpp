// The URL's parts, the query suffix and the request text, without a platform.
#include <gtest/gtest.h>

#include <string>

#include "common/launcher_limits.h"
#include "download/http_request.h"

namespace {

// Checks the three steps that turn a URL into the text of a GET request. http_parse_url splits it
// into host, port and target, http_build_query_suffix escapes the IMSI and agent into extra query
// pairs, and http_format_request joins these with the Range offset in a fixed buffer. The request
// tests feed the parser's result straight to the formatter, so a parsing error shows up there too.
struct UrlCase {
    const char *url;
    bool ok;
    const char *host;
    int32_t port;
    const char *target = "";
};

TEST(HttpRequest, UrlParts) {
    const UrlCase cases[] = {
        {"http://store.example/sm?x=1", true, "store.example", 80, "/sm?x=1"},
        {"HTTP://Store.Example/sm", true, "Store.Example", 80, "/sm"},
        {"http://store.example", true, "store.example", 80, ""},
        {"http://store.example?x=1", true, "store.example", 80, "?x=1"},
        {"http://10.0.0.1:8080/sm?x=1", true, "10.0.0.1", 8080, "/sm?x=1"},
        {"http://host:65535", true, "host", 65535, ""},
        {"http://host:65536/", false, "", 0},
        {"http://host:0/", false, "", 0},
        {"http://host:/", false, "", 0},
        {"http://host:80x/", false, "", 0},
        {"http:///x", false, "", 0},
        {"http://", false, "", 0},
        {"http:/", false, "", 0},
        {"https://store.example/sm", false, "", 0},
        {"ftp://store.example/sm", false, "", 0},
        {"", false, "", 0},
        {"http://store.example/sm?a=b c", false, "", 0},
        {"http://store.example/sm\r\nX-Injected: 1", false, "", 0},
    };
    for (const UrlCase &c : cases) {
        HttpUrl parts{};
        ASSERT_EQ(http_parse_url(c.url, &parts), c.ok ? 1 : 0) << c.url;
        if (c.ok) {
            // The host is compared over host_len characters, so no terminator is relied on; target
            // is a C string that runs to the URL's end.
            EXPECT_EQ(std::string(parts.host, parts.host_len), c.host) << c.url;
            EXPECT_EQ(parts.port, c.port) << c.url;
            EXPECT_STREQ(parts.target, c.target) << c.url;
        }
    }
    HttpUrl parts{};
    EXPECT_EQ(http_parse_url(nullptr, &parts), 0);
}

struct SuffixCase {
    const char *name;
    std::string imsi;
    std::string agent;
    std::string suffix;
};

// The buffer starts full of 'Z', so a zero at out[len] has to come from the builder. The exception
// is len equal to size, where std::string supplies its own zero; the EXPECT_LT catches that.
std::string suffix_of(const std::string &imsi, const std::string &agent,
                      uint32_t size = HTTP_QUERY_SUFFIX_SIZE) {
    std::string out(size, 'Z');
    uint32_t len = http_build_query_suffix(out.data(), size, imsi.c_str(), agent.c_str());
    EXPECT_EQ(out[len], '\0');
    EXPECT_LT(len, size);
    return out.substr(0, len);
}

TEST(HttpRequest, QuerySuffixEscapesWhatWouldBreakTheRequest) {
    // A raw CR LF in the agent would start a new header line, and a raw & a new pair. Characters
    // such as +, : and = pass unescaped.
    const SuffixCase cases[] = {
        {"both", "001010123456789", "Nokia+1.0", "&imsi=001010123456789&ua=Nokia+1.0"},
        {"no IMSI", "", "Nokia", "&ua=Nokia"},
        {"no agent", "123", "", "&imsi=123"},
        {"neither", "", "", ""},
        {"space and CR LF", "1", "a b\r\nHost: evil", "&imsi=1&ua=a%20b%0D%0AHost:%20evil"},
        {"query separators and percent", "1", "a&b=c#d%e", "&imsi=1&ua=a%26b=c%23d%25e"},
        {"bytes above 127 and DEL", "1", "caf\xc3\xa9\x7f", "&imsi=1&ua=caf%C3%A9%7F"},
        {"an IMSI that is not digits", "12 3&", "x", "&imsi=12%203%26&ua=x"},
    };
    for (const SuffixCase &c : cases) {
        EXPECT_EQ(suffix_of(c.imsi, c.agent), c.suffix) << c.name;
    }
}

TEST(HttpRequest, ALongAgentIsCutBetweenWholeEscapes) {
    std::string plain = suffix_of("001010123456789", std::string(200, 'a'));
    EXPECT_EQ(plain.size(), HTTP_QUERY_SUFFIX_SIZE - 1u);
    EXPECT_EQ(plain.rfind("&imsi=001010123456789&ua=aaa", 0), 0u);

    // After the lead, the value is made of three-character escapes. Leads of 0, 1 and 2 shift them
    // against the buffer's end, so each way an escape can straddle it is met. At most two
    // characters may stay unused, hence the lower bound of size - 3.
    for (size_t lead = 0; lead < 3; ++lead) {
        std::string agent = std::string(lead, 'a') + std::string(100, ' ');
        std::string cut = suffix_of("001010123456789", agent);
        size_t value = cut.find("&ua=") + 4;
        EXPECT_EQ((cut.size() - value - lead) % 3, 0u) << "lead " << lead << ": " << cut;
        EXPECT_EQ(cut.substr(cut.size() - 3), "%20") << "lead " << lead;
        EXPECT_GE(cut.size(), HTTP_QUERY_SUFFIX_SIZE - 3u);
    }
}

TEST(HttpRequest, APairWithoutRoomForItsValueIsLeftOut) {
    // "&imsi=123" takes 9 characters and "&ua=" 4, which with the terminator fills 14 and leaves
    // no room for a value, so the pair goes. One byte more lets in a single "a".
    EXPECT_EQ(suffix_of("123", "agent", 14), "&imsi=123");
    EXPECT_EQ(suffix_of("123", "agent", 15), "&imsi=123&ua=a");
}

struct RequestCase {
    const char *url;
    HttpTargetForm form;
    const char *line; // the request line
    const char *host; // the Host line's value
};

TEST(HttpRequest, RequestNamesTheUrlsHostAndAsksFromTheOffset) {
    // The server itself gets the origin form, a proxy the absolute one; Host names the URL's
    // server either way.
    const RequestCase cases[] = {
        {"http://store.example:8080/sm?x=1", HTTP_TARGET_ORIGIN, "GET /sm?x=1&imsi=1 HTTP/1.1",
         "store.example:8080"},
        {"http://store.example:8080/sm?x=1", HTTP_TARGET_ABSOLUTE,
         "GET http://store.example:8080/sm?x=1&imsi=1 HTTP/1.1", "store.example:8080"},
        {"http://store.example?x=1", HTTP_TARGET_ORIGIN, "GET /?x=1&imsi=1 HTTP/1.1",
         "store.example:80"},
        {"http://store.example", HTTP_TARGET_ORIGIN, "GET /&imsi=1 HTTP/1.1", "store.example:80"},
        {"HTTP://Store.Example:81/a/b/c?d=/e", HTTP_TARGET_ORIGIN,
         "GET /a/b/c?d=/e&imsi=1 HTTP/1.1", "Store.Example:81"},
    };
    for (const RequestCase &c : cases) {
        HttpUrl parts{};
        ASSERT_TRUE(http_parse_url(c.url, &parts)) << c.url;
        char out[HTTP_REQUEST_SIZE];
        int32_t len = http_format_request(out, sizeof out, c.url, "&imsi=1", &parts, c.form, 4096);
        ASSERT_GT(len, 0) << c.url;
        // The whole text is compared, so an extra header or a missing blank line fails as well.
        EXPECT_EQ(std::string(out, static_cast<size_t>(len)),
                  std::string(c.line) + "\r\nHost: " + c.host + "\r\nRange: bytes=4096-\r\n\r\n")
            << c.url << " form " << c.form;
    }
}

TEST(HttpRequest, ARequestThatDoesNotFitIsNotCut) {
    // The path alone is as long as the buffer, so neither form can fit.
    std::string url = "http://h/" + std::string(HTTP_REQUEST_SIZE, 'p');
    HttpUrl parts{};
    ASSERT_TRUE(http_parse_url(url.c_str(), &parts));
    char out[HTTP_REQUEST_SIZE];
    for (HttpTargetForm form : {HTTP_TARGET_ORIGIN, HTTP_TARGET_ABSOLUTE}) {
        EXPECT_EQ(http_format_request(out, sizeof out, url.c_str(), "", &parts, form, 0), -1);
    }
}

} // namespace
