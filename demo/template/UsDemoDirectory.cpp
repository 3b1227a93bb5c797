// Template for the "Main Street Pages" demo directory shipped in demo/site.
// Reads the listings of a result page, optionally opens each business's
// detail page in the lent browser to collect its e-mail address, and names
// the next result page.
#include "gleanwell_template.hpp"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr char16_t kFieldSeparator = u'\u00a4';
constexpr int kDetailPageLimitMs = 15000;

// One line per listing: name, category, street, city, state, ZIP, phone, the
// listing's id and its detail address; the separator never occurs in a field.
constexpr char16_t kListingScript[] = uR"JS((function () {
  function clean(s) { return s.replace(/\u00a4/g, ' ').replace(/\s+/g, ' ').trim(); }
  var lines = [];
  document.querySelectorAll('article.listing').forEach(function (el) {
    function field(sel) { var n = el.querySelector(sel); return n ? clean(n.textContent) : ''; }
    var link = el.querySelector('h2.name a');
    lines.push([field('.name'), field('.category'), field('.street'), field('.city'), field('.state'),
                field('.zip'), field('.phone'), el.getAttribute('data-id') || '', link ? link.href : '']
               .join('\u00a4'));
  });
  return lines.join('\n');
})())JS";

// The id of the listing a detail page shows and its e-mail address.
constexpr char16_t kEmailScript[] = uR"JS((function () {
  var a = document.querySelector('a.email');
  return (document.body ? document.body.getAttribute('data-listing') || '' : '') + '\u00a4' +
         (a ? a.textContent.trim() : '');
})())JS";

constexpr char16_t kNextPageScript[] = uR"JS((function () {
  var a = document.querySelector('a[rel="next"]');
  return a ? a.href : '';
})())JS";

std::vector<glw::Text> split(const glw::Text &text, char16_t separator)
{
    std::vector<glw::Text> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == glw::Text::npos ? glw::Text::npos : end - start));
        if (end == glw::Text::npos)
            return parts;
        start = end + 1;
    }
}

glw::Text fromUtf8Ascii(const std::string &s)
{
    return glw::Text(s.begin(), s.end());
}

// file:// address of a local path, every byte outside the unreserved set escaped.
glw::Text fileUrl(const std::string &path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            url += char(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return fromUtf8Ascii(url);
}

// The folder this module was loaded from: the program's folder.
std::string moduleFolder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&moduleFolder), &info) || !info.dli_fname)
        return std::string();
    char resolved[PATH_MAX];
    const std::string path = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

class UsDemoDirectory final : public glw::Template
{
protected:
    glw::Text name() override { return u"US-Demo"; }
    glw::Text startURL() override { return fileUrl(moduleFolder() + "/demo/site/results-1.html"); }
    glw::Text author() override { return u"Gleanwell Samples"; }
    glw::Text version() override { return u"1.0"; }
    glw::Text columnTitles() override { return u"Business|Category|Street|City|State|ZIP|Phone|Email"; }
    glw::Text columnWidths() override { return u"200|130|200|120|50|60|120|240|"; }
    int columnCount() override { return 8; }
    // Business, city and phone identify a listing.
    glw::Text dupeColumns() override { return u"1|0|0|1|0|0|1|0"; }
    bool needsAssistBrowser() override { return true; }
    void setWantsEmail(bool on) override { m_wantsEmail = on; }
    bool isSlowProcess() override { return m_wantsEmail; }
    void setStop(bool stop) override { m_stop = stop; }

    glw::Text extractData(const glw::Document &doc) override
    {
        glw::Text listings;
        doc.runScript(kListingScript, listings);
        glw::Text records;
        if (listings.empty())
            return records;
        for (const glw::Text &line : split(listings, u'\n')) {
            std::vector<glw::Text> fields = split(line, kFieldSeparator);
            if (fields.size() != 9)
                continue;
            glw::Text email;
            if (m_wantsEmail) {
                // SetStop(true) arrives while the detail page loads; the records so far are kept.
                if (m_stop)
                    break;
                email = emailOf(fields[7], fields[8]);
                if (m_stop)
                    break;
            }
            fields.resize(7);
            fields.push_back(email);
            if (!records.empty())
                records += u"\r\n";
            for (size_t i = 0; i < fields.size(); ++i) {
                if (i)
                    records += kFieldSeparator;
                records += fields[i];
            }
        }
        return records;
    }

    bool nextPage(const glw::Document &doc, glw::Text &nextURL) override
    {
        return doc.runScript(kNextPageScript, nextURL) && !nextURL.empty();
    }

private:
    glw::Text emailOf(const glw::Text &listingId, const glw::Text &detailURL)
    {
        const glw::Browser &b = browser();
        if (!b || detailURL.empty() || !b.navigate(detailURL) || !b.waitForComplete(kDetailPageLimitMs))
            return glw::Text();
        glw::Text answer;
        if (!b.document().runScript(kEmailScript, answer))
            return glw::Text();
        // A detail page that failed to load leaves another page in the browser.
        const std::vector<glw::Text> parts = split(answer, kFieldSeparator);
        return parts.size() == 2 && parts[0] == listingId ? parts[1] : glw::Text();
    }

    bool m_wantsEmail = false;
    bool m_stop = false;
};

} // namespace

GLW_TEMPLATE_FACTORY(UsDemoDirectory)
