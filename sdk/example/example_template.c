/*
 * A complete Gleanwell template in plain C11, built from gleanwell_template.h
 * alone (see "Building the C example" in ../README.md).
 *
 * It reads the "Main Street Pages" demo directory that ships with Gleanwell
 * (demo/site/results-1.html and the pages after it): one record per
 * <article class="listing">, with the business name, its city and its phone
 * number, and the next result page from the page's <a class="next"> link.
 * To adapt it to your site, change the texts below and the selectors in the
 * two scripts.
 */
#include "gleanwell_template.h"

#include <stdlib.h>
#include <string.h>

/*
 * The page's records in one round trip. A script whose value is wanted is an
 * expression: wrap the statements in a function and call it at once. Fields
 * are joined by U+00A4 and records by CR LF; a field must not hold either, so
 * clean() turns them (and every run of white space) into one space.
 */
static const GLW_Char kRecordsScript[] =
    u"(function () {\n"
    u"  function clean(s) {\n"
    u"    return (s || '').replace(/[\\u00a4\\r\\n]/g, ' ').replace(/\\s+/g, ' ').trim();\n"
    u"  }\n"
    u"  var lines = [];\n"
    u"  document.querySelectorAll('article.listing').forEach(function (item) {\n"
    u"    function field(selector) {\n"
    u"      var node = item.querySelector(selector);\n"
    u"      return node ? clean(node.textContent) : '';\n"
    u"    }\n"
    u"    lines.push([field('.name'), field('.city'), field('.phone')].join('\\u00a4'));\n"
    u"  });\n"
    u"  return lines.join('\\r\\n');\n"
    u"})()";

/*
 * The next page's address as the page writes it (often relative, such as
 * "results-2.html"); the host resolves it against the address of the page
 * shown. An empty text when there is no next page.
 */
static const GLW_Char kNextPageScript[] =
    u"(function () {\n"
    u"  var link = document.querySelector('a.next');\n"
    u"  return link ? link.getAttribute('href') || '' : '';\n"
    u"})()";

typedef struct Example
{
    IPlugin base; /* first: the host's IPlugin pointer is this object's address */
    uint32_t refs;
    int stop; /* set by SetStop, possibly while ExtractData waits on a script */
    GLW_Char *records; /* the last ExtractData answer, kept until the next one */
    GLW_Char *next;    /* the last GetNextPage address, kept until the next one */
} Example;

static Example *self_of(IPlugin *self)
{
    return (Example *)self;
}

static size_t text_length(GLW_Text text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

/*
 * A copy of text in *slot, replacing the previous one. Host texts are valid
 * only until the next call on the host's object, and what we return must stay
 * valid until our next call: so we keep our own copy.
 */
static GLW_Text keep(GLW_Char **slot, GLW_Text text)
{
    const size_t n = text ? text_length(text) : 0;
    GLW_Char *copy = malloc((n + 1) * sizeof *copy);
    if (!copy)
        return u""; /* out of memory: no records rather than a crash */
    if (n)
        memcpy(copy, text, n * sizeof *copy);
    copy[n] = 0;
    free(*slot);
    *slot = copy;
    return copy;
}

static GLW_Result GLW_CALL queryInterface(IPlugin *self, const GLW_Guid *iid, void **object)
{
    (void)self;
    (void)iid;
    if (object)
        *object = NULL;
    return GLW_E_NOINTERFACE;
}

static uint32_t GLW_CALL addRef(IPlugin *self)
{
    return ++self_of(self)->refs;
}

static uint32_t GLW_CALL release(IPlugin *self)
{
    Example *t = self_of(self);
    const uint32_t left = --t->refs;
    if (left == 0) {
        free(t->records);
        free(t->next);
        free(t);
    }
    return left;
}

static GLW_Text GLW_CALL getName(IPlugin *self)
{
    (void)self;
    return u"US-Example";
}

static GLW_Text GLW_CALL getStartURL(IPlugin *self)
{
    (void)self;
    return u"https://www.example.com/";
}

static GLW_Text GLW_CALL getAuthor(IPlugin *self)
{
    (void)self;
    return u"Gleanwell SDK";
}

static GLW_Text GLW_CALL getVersion(IPlugin *self)
{
    (void)self;
    return u"1.0";
}

static GLW_Text GLW_CALL getColumnTitles(IPlugin *self)
{
    (void)self;
    return u"Business|City|Phone";
}

static GLW_Text GLW_CALL getColumnWidths(IPlugin *self)
{
    (void)self;
    return u"220|140|120|"; /* every width followed by "|" */
}

static GLW_Int GLW_CALL getColumnCount(IPlugin *self)
{
    (void)self;
    return 3;
}

/*
 * Key columns for "Delete duplicates". Column 1 always is one; the list starts
 * with column 2: here City no, Phone yes, so two rows with the same business
 * name and the same phone number are duplicates.
 */
static GLW_Text GLW_CALL getDupeColumns(IPlugin *self)
{
    (void)self;
    return u"0|1";
}

static GLW_Bool GLW_CALL needsAssistBrowser(IPlugin *self)
{
    (void)self;
    return GLW_FALSE; /* everything is on the result page */
}

static void GLW_CALL setWantsEmail(IPlugin *self, GLW_Bool on)
{
    (void)self;
    (void)on; /* this site lists no e-mail addresses */
}

static GLW_Bool GLW_CALL isSlowProcess(IPlugin *self)
{
    (void)self;
    return GLW_FALSE;
}

static void GLW_CALL setStop(IPlugin *self, GLW_Bool stop)
{
    self_of(self)->stop = stop != GLW_FALSE;
}

static GLW_Text GLW_CALL extractData(IPlugin *self, IHTMLDocument2 *doc)
{
    Example *t = self_of(self);
    /* Stopped before we began: nothing to add. */
    if (t->stop || !doc)
        return keep(&t->records, u"");
    /*
     * The host keeps processing events while the script runs, so SetStop(1)
     * may arrive meanwhile. The host still writes whatever we return, then
     * ends the run: the records already read are complete, so we return them.
     * A template that works longer (detail pages, say) checks t->stop between
     * steps and returns the records finished so far.
     */
    return keep(&t->records, doc->lpVtbl->RunScript(doc, kRecordsScript)); /* null (failure) keeps "" */
}

static GLW_Bool GLW_CALL getNextPage(IPlugin *self, IHTMLDocument2 *doc, GLW_Text *nextURL)
{
    Example *t = self_of(self);
    if (t->stop || !doc)
        return GLW_FALSE;
    GLW_Text href = doc->lpVtbl->RunScript(doc, kNextPageScript);
    if (!href || !href[0])
        return GLW_FALSE; /* the last page: the run ends */
    *nextURL = keep(&t->next, href);
    return GLW_TRUE;
}

/* Slots left out are the reserved ones: the host never calls them. */
static const IPluginVtbl kTable = {
    .QueryInterface = queryInterface,
    .AddRef = addRef,
    .Release = release,
    .GetName = getName,
    .GetStartURL = getStartURL,
    .GetAuthor = getAuthor,
    .GetVersion = getVersion,
    .GetColumnTitles = getColumnTitles,
    .GetColumnWidths = getColumnWidths,
    .GetColumnCount = getColumnCount,
    .GetDupeColumns = getDupeColumns,
    .NeedsAssistBrowser = needsAssistBrowser,
    .SetWantsEmail = setWantsEmail,
    .IsSlowProcess = isSlowProcess,
    .SetStop = setStop,
    .ExtractData = extractData,
    .GetNextPage = getNextPage,
};

GLW_EXPORT void GLW_CALL CreatePlugin(IPlugin **plugin)
{
    Example *t = calloc(1, sizeof *t);
    if (!t)
        return; /* storing nothing fails the load */
    t->base.lpVtbl = &kTable;
    t->refs = 1; /* the host's reference */
    *plugin = &t->base;
}
