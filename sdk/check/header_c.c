/* Compiles the template header as strict C. */
#include "gleanwell_template.h"

static GLW_Text GLW_CALL name(IPlugin *self)
{
    (void)self;
    return u"C";
}

int glw_sdk_check_c(void)
{
    IPluginVtbl table = {0};
    table.GetName = name;
    return (int)sizeof table + (table.GetName != 0);
}
