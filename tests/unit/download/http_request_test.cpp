// The URL's parts, the query suffix and the request text, without a platform.
#include <gtest/gtest.h>

#include <string>

#include "common/launcher_limits.h"
#include "download/http_request.h"

namespace http_request_test {

struct UrlCase {
    const char *url;
    HttpUrlCheck check;
    const char *host = "";
    int32_t port = 0;
    const char *target = ""; // what is sent of it: the fragment never is
    bool has_query = false;
};

// Each URL is checked once, at the download's start: what is wrong is named, a good one split.
TEST(HttpRequest, UrlParts) {
    const std::string longest = "http://h/" + std::string(HTTP_URL_MAX - 9, 'p');
    const std::string too_long = longest + "p";
    const UrlCase cases[] = {
        {"http://store.example/sm?x=1", HTTP_URL_OK, "store.example", 80, "/sm?x=1", true},
        {"HTTP://Store.Example/sm", HTTP_URL_OK, "Store.Example", 80, "/sm"},
        {"http://store.example", HTTP_URL_OK, "store.example", 80, ""},
        {"http://store.example?x=1", HTTP_URL_OK, "store.example", 80, "?x=1", true},
        {"http://10.0.0.1:8080/sm?x=1", HTTP_URL_OK, "10.0.0.1", 8080, "/sm?x=1", true},
        {"http://host:65535", HTTP_URL_OK, "host", 65535, ""},
        {"http://a-b_c.example/", HTTP_URL_OK, "a-b_c.example", 80, "/"},
        {"http://h/r64k?x=1#frag&imsi=1", HTTP_URL_OK, "h", 80, "/r64k?x=1", true},
        {"http://h/r64k#frag?x=1", HTTP_URL_OK, "h", 80, "/r64k"},
        {"http://h#frag", HTTP_URL_OK, "h", 80, ""},
        {"http://h:81#frag", HTTP_URL_OK, "h", 81, ""},
        {longest.c_str(), HTTP_URL_OK, "h", 80, longest.c_str() + 8},
        {too_long.c_str(), HTTP_URL_TOO_LONG},
        {"http://host:65536/", HTTP_URL_BAD_PORT},
        {"http://host:0/", HTTP_URL_BAD_PORT},
        {"http://host:/", HTTP_URL_BAD_PORT},
        {"http://host:80x/", HTTP_URL_BAD_PORT},
        {"http:///x", HTTP_URL_NO_HOST},
        {"http://", HTTP_URL_NO_HOST},
        {"http://:80/", HTTP_URL_NO_HOST},
        {"http://[::1]:8080/sm", HTTP_URL_IPV6},
        {"http://user:secret@host/sm", HTTP_URL_USER},
        {"http://user@host/sm", HTTP_URL_USER},
        {"http://ho%73t/sm", HTTP_URL_BAD_HOST},
        {"http:/", HTTP_URL_NOT_HTTP},
        {"https://store.example/sm", HTTP_URL_NOT_HTTP},
        {"ftp://store.example/sm", HTTP_URL_NOT_HTTP},
        {"", HTTP_URL_NOT_HTTP},
        {"http://store.example/sm?a=b c", HTTP_URL_CONTROL},
        {"http://store.example/sm\r\nX-Injected: 1", HTTP_URL_CONTROL},
    };
    for (const UrlCase &c : cases) {
        HttpUrl parts{};
        ASSERT_EQ(http_check_url(c.url, &parts), c.check)
            << c.url << ": " << http_url_check_text(http_check_url(c.url, &parts));
        if (c.check == HTTP_URL_OK) {
            EXPECT_EQ(std::string(parts.host, parts.host_len), c.host) << c.url;
            EXPECT_EQ(parts.port, c.port) << c.url;
            EXPECT_EQ(std::string(parts.target, parts.target_len), c.target) << c.url;
            EXPECT_EQ(parts.has_query, c.has_query) << c.url;
            EXPECT_EQ(std::string(c.url, parts.sent_len),
                      std::string(c.url).substr(0, std::string(c.url).find('#')))
                << c.url;
        }
    }
    HttpUrl parts{};
    EXPECT_EQ(http_check_url(nullptr, &parts), HTTP_URL_MISSING);
    EXPECT_STREQ(http_url_check_text(HTTP_URL_IPV6),
                 "an IPv6 address (the phone's TCP takes IPv4 and names)");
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
        {"HTTP://Store.Example:81/a/b/c?d=/e", HTTP_TARGET_ORIGIN,
         "GET /a/b/c?d=/e&imsi=1 HTTP/1.1", "Store.Example:81"},
        // Without a query the suffix begins one; an empty query is one.
        {"http://store.example", HTTP_TARGET_ORIGIN, "GET /?imsi=1 HTTP/1.1", "store.example:80"},
        {"http://store.example/vesk/ASInit", HTTP_TARGET_ORIGIN, "GET /vesk/ASInit?imsi=1 HTTP/1.1",
         "store.example:80"},
        {"http://store.example/vesk/ASInit", HTTP_TARGET_ABSOLUTE,
         "GET http://store.example/vesk/ASInit?imsi=1 HTTP/1.1", "store.example:80"},
        {"http://store.example/sm?", HTTP_TARGET_ORIGIN, "GET /sm?&imsi=1 HTTP/1.1",
         "store.example:80"},
        // The fragment stays on the phone; the suffix joins the query before it.
        {"http://store.example/r64k?x=1#frag", HTTP_TARGET_ORIGIN, "GET /r64k?x=1&imsi=1 HTTP/1.1",
         "store.example:80"},
        {"http://store.example/r64k?x=1#frag", HTTP_TARGET_ABSOLUTE,
         "GET http://store.example/r64k?x=1&imsi=1 HTTP/1.1", "store.example:80"},
        {"http://store.example/r64k#a?b", HTTP_TARGET_ORIGIN, "GET /r64k?imsi=1 HTTP/1.1",
         "store.example:80"},
    };
    for (const RequestCase &c : cases) {
        HttpUrl parts{};
        ASSERT_EQ(http_check_url(c.url, &parts), HTTP_URL_OK) << c.url;
        char out[HTTP_REQUEST_SIZE];
        int32_t len = http_format_request(out, sizeof out, c.url, "&imsi=1", &parts, c.form, 4096);
        ASSERT_GT(len, 0) << c.url;
        EXPECT_EQ(std::string(out, static_cast<size_t>(len)),
                  std::string(c.line) + "\r\nHost: " + c.host + "\r\nRange: bytes=4096-\r\n\r\n")
            << c.url << " form " << c.form;
    }
}

// The longest URL the check lets through, with the longest suffix, fits the request buffer in
// both forms; a buffer too small for a request leaves it unsent, never cut.
TEST(HttpRequest, TheLongestUrlFitsAndARequestThatDoesNotFitIsNotCut) {
    std::string host(HTTP_URL_MAX / 2, 'h');
    std::string url = "http://" + host + ":65535/";
    url += std::string(HTTP_URL_MAX - url.size(), 'p');
    std::string suffix = "&" + std::string(HTTP_QUERY_SUFFIX_SIZE - 2, 's');
    HttpUrl parts{};
    ASSERT_EQ(http_check_url(url.c_str(), &parts), HTTP_URL_OK);
    char out[HTTP_REQUEST_SIZE];
    for (HttpTargetForm form : {HTTP_TARGET_ORIGIN, HTTP_TARGET_ABSOLUTE}) {
        EXPECT_GT(http_format_request(out, sizeof out, url.c_str(), suffix.c_str(), &parts, form,
                                      INT32_MAX),
                  0)
            << form;
        EXPECT_EQ(http_format_request(out, 100, url.c_str(), "", &parts, form, 0), -1) << form;
    }
}

} // namespace http_request_test
