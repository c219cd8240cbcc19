// Where the page's links go, as tables: each URI as written and with its scheme and host in
// capitals (which URIs treat alike), against a Windows page folder and a Linux one.
#include <ctype.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "editor/link_rules.h"

namespace {

// The Windows page URL; cases built on RES, its folder, expect links below that folder to proceed
// and anything beside or above it to drop.
const char windows_page[] =
    "file:///C:/Program%20Files/Common%20Files/VST3/Torvix.vst3/Contents/Resources/index.html";
// RES pastes onto adjacent string literals, so RES "/index.html" is one literal; RES itself has no
// trailing slash.
#define RES "file:///C:/Program%20Files/Common%20Files/VST3/Torvix.vst3/Contents/Resources"

// The Linux page and its folder LIN play the same role for the cases on a Linux path.
const char linux_page[] = "file:///usr/lib/lv2/torvix.lv2/editor/index.html";
#define LIN "file:///usr/lib/lv2/torvix.lv2/editor"

// One URI and the route links_route is expected to give it.
struct LinkCase {
    const char *uri;
    LinksRoute route;
};

// [test thread] The scheme, and the host when there is one, in capitals.
std::string capitals(const char *uri)
{
    std::string text = uri;
    size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return text;
    }
    size_t end = colon;
    if (text.compare(colon, 3, "://") == 0) {
        end = text.find_first_of("/?#", colon + 3);
        end = end == std::string::npos ? text.size() : end;
    }
    // Path, query and fragment keep their case, so escapes such as %2e and %2E stay as the cases
    // wrote them.
    for (size_t i = 0; i < end; ++i) {
        text[i] = (char)toupper((unsigned char)text[i]);
    }
    return text;
}

// Each case is checked twice, as written and in capitals, and both must give the same route; the
// streamed URI names the failing one.
void expect_routes(const LinkCase *cases, size_t count, const char *page)
{
    for (size_t i = 0; i < count; ++i) {
        const LinkCase &c = cases[i];
        std::string upper = capitals(c.uri);
        EXPECT_EQ(links_route(c.uri, page), c.route) << c.uri;
        EXPECT_EQ(links_route(upper.c_str(), page), c.route) << upper;
    }
}

TEST(LinkRules, WebAndMailLinksGoOut)
{
    // Raw spaces, control characters, raw quotes and backslashes in a web link make it drop, while
    // an escaped quote such as %22 still goes out.
    const LinkCase cases[] = {
        {"https://vantle.audio/", LINKS_OUT},
        {"http://example.com/a/b?c=d#e", LINKS_OUT},
        {"https://example.com", LINKS_OUT},
        {"https://example.com/%22quoted%22", LINKS_OUT},
        {"mailto:support@vantle.audio", LINKS_OUT},
        {"mailto:support@vantle.audio?subject=Torvix", LINKS_OUT},
        // Malformed web and mail links go nowhere.
        {"https:", LINKS_DROP},
        {"https://", LINKS_DROP},
        {"https:///path", LINKS_DROP},
        {"http:example.com", LINKS_DROP},
        {"mailto:", LINKS_DROP},
        {"https://example.com/a b", LINKS_DROP},
        {"https://example.com/\n", LINKS_DROP},
        {"https://example.com/\x7f", LINKS_DROP},
        {"https://example.com/\"\r\ncalc.exe", LINKS_DROP},
        {"https:\\\\example.com\\", LINKS_DROP},
    };
    // Web cases run against the Windows page only; the page matters just for file links, as the
    // last test shows.
    expect_routes(cases, sizeof cases / sizeof cases[0], windows_page);
}

TEST(LinkRules, EveryOtherSchemeIsDropped)
{
    // Schemes that merely resemble http or https, an empty string and relative references all
    // drop, not only scripting schemes.
    const LinkCase cases[] = {
        {"javascript:alert(1)", LINKS_DROP},
        {"about:blank", LINKS_DROP},
        {"data:text/html,%3Cb%3Ex%3C/b%3E", LINKS_DROP},
        {"blob:https://vantle.audio/0f4e", LINKS_DROP},
        {"vbscript:msgbox(1)", LINKS_DROP},
        {"ms-msdt:/id%20PCWDiagnostic", LINKS_DROP},
        {"search-ms:query=torvix", LINKS_DROP},
        {"ftp://example.com/file", LINKS_DROP},
        {"httpx://example.com/", LINKS_DROP},
        {"https+x://example.com/", LINKS_DROP},
        {"", LINKS_DROP},
        {":https://example.com/", LINKS_DROP},
        {"1https://example.com/", LINKS_DROP},
        {"//example.com/", LINKS_DROP},
        {"index.html", LINKS_DROP},
    };
    expect_routes(cases, sizeof cases / sizeof cases[0], windows_page);
    // A null URI also drops.
    EXPECT_EQ(links_route(nullptr, windows_page), LINKS_DROP);
}

TEST(LinkRules, FilesProceedOnlyInsideThePageFolder)
{
    // A file link proceeds only when its path lies strictly inside the folder; escaped forms count
    // like the characters they stand for, and "localhost" counts as no host.
    const LinkCase cases[] = {
        {RES "/index.html", LINKS_PROCEED},
        {RES "/index.html#news", LINKS_PROCEED},
        {RES "/index.html?reload=1", LINKS_PROCEED},
        {RES "/help/page.html", LINKS_PROCEED},
        {RES "/%69ndex.html", LINKS_PROCEED}, // an escape for a plain letter
        {"file://localhost/C:/Program%20Files/Common%20Files/VST3/Torvix.vst3/Contents/"
         "Resources/index.html",
         LINKS_PROCEED},
        // Out of the folder by dots, escaped dots or slashes, and backslashes.
        {RES "/../index.html", LINKS_DROP},
        {RES "/./index.html", LINKS_DROP},
        {RES "/help/../../x.exe", LINKS_DROP},
        {RES "/%2e%2e/x.exe", LINKS_DROP},
        {RES "/%2E%2E%2Fx.exe", LINKS_DROP},
        {RES "/..%2fx.exe", LINKS_DROP},
        {RES "/.%2e/x.exe", LINKS_DROP},
        {RES "/..%20/x.exe", LINKS_DROP}, // Windows trims the space, leaving ".."
        {RES "/.../x.exe", LINKS_DROP},
        {RES "/..\\x.exe", LINKS_DROP},
        {RES "/..%5cx.exe", LINKS_DROP},
        {RES "/help//x.html", LINKS_DROP},
        {RES "/x.html%00.png", LINKS_DROP},
        {RES "/index.html%3A%3A$DATA", LINKS_DROP},
        {RES "/D:/x.exe", LINKS_DROP},
        {RES "/%zz.html", LINKS_DROP},
        {RES "/x.html%2", LINKS_DROP},
        // A sibling named like the folder plus a suffix, the folder itself, its parent.
        {RES "-evil/index.html", LINKS_DROP},
        {RES "x/index.html", LINKS_DROP},
        {RES "%2F..%2FResources-evil/index.html", LINKS_DROP},
        {RES "/", LINKS_DROP},
        {RES, LINKS_DROP},
        {"file:///C:/Windows/System32/calc.exe", LINKS_DROP},
        // A server, however it is written, is never contacted.
        {"file://server/share/x.exe", LINKS_DROP},
        {"file://server/C:/Program%20Files/Common%20Files/VST3/Torvix.vst3/Contents/Resources/"
         "index.html",
         LINKS_DROP},
        {"file:////server/share/x.exe", LINKS_DROP},
        {"file:///%2F%2Fserver/share/x.exe", LINKS_DROP},
        {"file://localhost.example.com/C:/x.html", LINKS_DROP},
        {"file:C:/x.html", LINKS_DROP},
        {"file:", LINKS_DROP},
    };
    expect_routes(cases, sizeof cases / sizeof cases[0], windows_page);
}

TEST(LinkRules, TheFolderComesFromThePageOrItsFolderUrl)
{
    // The same rules hold for a Linux page: siblings of the folder and files in its parent drop.
    const LinkCase cases[] = {
        {LIN "/index.html", LINKS_PROCEED},
        {LIN "/news.html#latest", LINKS_PROCEED},
        {LIN "-evil/index.html", LINKS_DROP},
        {LIN "/../../../../etc/passwd", LINKS_DROP},
        {"file:///usr/lib/lv2/torvix.lv2/manifest.ttl", LINKS_DROP},
    };
    expect_routes(cases, sizeof cases / sizeof cases[0], linux_page);
    // Passing the folder URL itself, with its trailing slash, must give the same routes as passing
    // the page in it.
    expect_routes(cases, sizeof cases / sizeof cases[0], LIN "/");
    // Without a usable page URL no file proceeds; web links still go out.
    for (const char *page : {(const char *)nullptr, "", "https://vantle.audio/index.html",
                             "file://server/share/index.html", "index.html"}) {
        // A null, empty, web, server-share or relative page yields no usable folder, so even a
        // file the folder would hold drops.
        EXPECT_EQ(links_route(LIN "/index.html", page), LINKS_DROP) << (page ? page : "null");
        EXPECT_EQ(links_route("https://vantle.audio/", page), LINKS_OUT);
    }
}

} // namespace
