// Where a link the page follows may go, the part every platform's editor shares: out to the
// system's handler, on inside the editor, or nowhere. Pure text rules over UTF-8 URIs; the
// caller cancels navigations, starts the launcher and so on.
//
// - Out (LINKS_OUT): http and https with an authority ("//" and a host), and mailto with an
//   address. Only web and mail links ever reach a launcher: every other scheme (javascript,
//   about, data, blob, vbscript, file, any registered protocol) would run something or open a
//   file with whatever program the system associates with it.
// - On (LINKS_PROCEED): a file URI with no host (or "localhost") naming a file inside the page's
//   own folder, after percent-decoding: no "." or ".." segment (nor one of dots and spaces only,
//   which Windows trims to those), no backslash, no control character, no empty segment, and the
//   folder matched up to its closing "/", so a sibling folder whose name starts with the page
//   folder's name is outside.
// - Nowhere (LINKS_DROP): everything else, a file URI naming a server included (following it
//   would make the system contact that server with the user's credentials), and any URI that is
//   empty, null, malformed or holds a control character, a space or a backslash.
// Schemes and the "localhost" host are compared without regard to case, as URIs define them;
// paths are compared exactly.
#pragma once

typedef enum LinksRoute {
    LINKS_DROP = 0,
    LINKS_OUT = 1,
    LINKS_PROCEED = 2,
} LinksRoute;

// [any thread] The route of uri for a page loaded from page_url: the page's own file URI or its
// folder's, since the folder is everything up to the last "/" of its path. A page_url that is
// null or not a host-less file URI lets no file link proceed. Allocates and frees scratch
// memory; out of memory, the link is dropped.
LinksRoute links_route(const char *uri, const char *page_url);
