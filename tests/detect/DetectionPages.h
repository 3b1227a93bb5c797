#pragma once

#include <QStringList>
#include <QTest>

// The pages detection is tried on (tests/detect/pages), each with what a
// person reads there: the identifying text of every record in order, where the
// next page link leads, and column titles taken from the page.
namespace DetectionPages {

inline QString folder() { return QStringLiteral(GLW_DETECT_PAGES); }

inline void addRows()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("expected"); // identifying text of each record
    QTest::addColumn<QString>("next");         // the next page's address, "" for none
    QTest::addColumn<QStringList>("titles");   // titles the columns must include

    QTest::newRow("cards in blocks, Next ›")
        << "cards.html"
        << QStringList{"Golden Crust", "Rye and Shine", "The Flour Pot", "Knead to Know", "Crumbs Corner"}
        << "cards-2.html" << QStringList{"Street", "Phone"};
    QTest::newRow("table rows, numbered pagination")
        << "table.html"
        << QStringList{"Ada Byron", "Blaise Pascal", "Carl Gauss", "Emmy Noether", "Alan Turing", "Grace Hopper"}
        << "table.html?page=2" << QStringList{"Name", "City", "Phone"};
    QTest::newRow("rows under a heading row, », numbered pages")
        << "rows.html"
        << QStringList{"Pottery for beginners", "Spanish conversation", "Street photography", "Sourdough bread",
                       "Chess openings"}
        << "rows.html?page=2" << QStringList{"Course", "Course link", "Teacher", "Day", "Fee"};
    QTest::newRow("one list split by headings, Next »")
        << "split.html"
        << QStringList{"Harbour bridge", "Library extends", "New cycle lanes", "Farmers market", "School choir",
                       "Storm warning"}
        << "news.html?day=2" << QStringList{"Source"};
    QTest::newRow("list items, rel=next")
        << "list.html" << QStringList{"curl", "wget", "rsync", "jq", "tmux", "htop"} << "list-2.html"
        << QStringList{"Desc"};
    QTest::newRow("definition list, no next page")
        << "deflist.html" << QStringList{"Anchor", "Cookie", "Header", "Proxy", "Redirect"} << "" << QStringList{};
    QTest::newRow("missing field, next by aria-label")
        << "missing.html"
        << QStringList{"Pipe Dreams", "Drip Fixers", "Leak Busters", "Flow Masters", "Seal Team"}
        << "missing-2.html" << QStringList{"Name", "Addr", "Phone"};
    QTest::newRow("records with lists of their own")
        << "nested.html"
        << QStringList{"Assam Gold", "Sencha Mist", "Earl Grey Blue", "Rooibos Sun", "Silver Needle"} << ""
        << QStringList{"Price", "Tags"};
    QTest::newRow("menu and a larger footer list, Page suivante")
        << "navfooter.html"
        << QStringList{"Vélo de course", "Table en chêne", "Guitare classique", "Poussette double"}
        << "annonces.html?p=2" << QStringList{"Where", "Price", "Summary"};
    QTest::newRow("no next page") << "nonext.html"
                                  << QStringList{"Maria Lopez", "Jonas Berg", "Aiko Tanaka", "Samuel Okafor"} << ""
                                  << QStringList{};
    QTest::newRow("libffi manual index")
        << "debian/libffi-index.html"
        << QString("ABI|Application Binary Interface|calling convention|cif|closure API|closures|FFI|ffi_call|"
                   "FFI_CLOSURES|ffi_closure_alloc|ffi_closure_free|ffi_get_struct_offsets|ffi_prep_cif|"
                   "ffi_prep_cif_var|ffi_prep_closure_loc|ffi_status|ffi_status|ffi_status|ffi_status|ffi_type|"
                   "ffi_type|ffi_type|ffi_type|ffi_type_complex_double|ffi_type_complex_float|"
                   "ffi_type_complex_longdouble|ffi_type_double|ffi_type_float|ffi_type_longdouble|"
                   "ffi_type_pointer|ffi_type_schar|ffi_type_sint|ffi_type_sint16|ffi_type_sint32|"
                   "ffi_type_sint64|ffi_type_sint8|ffi_type_slong|ffi_type_sshort|ffi_type_uchar|ffi_type_uint|"
                   "ffi_type_uint16|ffi_type_uint32|ffi_type_uint64|ffi_type_uint8|ffi_type_ulong|"
                   "ffi_type_ushort|ffi_type_void|Foreign Function Interface|void|void|void")
               .split(u'|')
        << "" << QStringList{};
    QTest::newRow("libffi manual chapter, rel=next")
        << "debian/libffi-types.html"
        << QStringList{"Primitive Types", "Structures",  "Size and Alignment", "Arrays, Unions, and Enumerations",
                       "Type Example",    "Complex Types", "Complex Type Example"}
        << "Multiple-ABIs.html" << QStringList{};
    QTest::newRow("libxslt reference manual")
        << "debian/libxslt-book1.html"
        << QString("attributes|documents|extensions|extra|functions|imports|keys|namespaces|numbersInternals|"
                   "pattern|preproc|security|templates|transform|variables|xslt|xsltInternals|xsltexports|"
                   "xsltlocale|xsltutils")
               .split(u'|')
        << "" << QStringList{};
}

} // namespace DetectionPages
