// Compiles the template headers as strict C++.
#include "gleanwell_template.hpp"

namespace {

// Overrides just the pure virtual operations of the base, so a new one added there stops this from
// compiling.
class Check final : public glw::Template
{
protected:
    glw::Text name() override { return u"C++"; }
    glw::Text startURL() override { return {}; }
    glw::Text author() override { return {}; }
    glw::Text version() override { return {}; }
    glw::Text columnTitles() override { return {}; }
    glw::Text columnWidths() override { return {}; }
    int columnCount() override { return 0; }
    glw::Text dupeColumns() override { return {}; }
    glw::Text extractData(const glw::Document &) override { return {}; }
};

} // namespace

int glw_sdk_check_cxx()
{
    IPlugin *plugin = nullptr;
    glw::Template::create<Check>(&plugin);
    // The new object carries one reference, so this Release deletes it and gives 0; -1 means
    // create caught an exception and stored null.
    return plugin ? int(plugin->lpVtbl->Release(plugin)) : -1;
}
