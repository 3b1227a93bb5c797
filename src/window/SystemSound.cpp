/*
 * Plays desktop event sounds through libcanberra, with one context made at first use, and notes
 * each request whether or not a sound comes out.
 */
#include "window/SystemSound.h"

#include <canberra.h>

namespace SystemSound {
namespace {

QString g_lastEvent;
int g_playCount = 0;

ca_context *context()
{
    static ca_context *ctx = [] {
        ca_context *c = nullptr;
        // The null is kept in the static like a real context, so a failed start is not tried
        // again.
        if (ca_context_create(&c) != CA_SUCCESS)
            return static_cast<ca_context *>(nullptr);
        ca_context_change_props(c, CA_PROP_APPLICATION_NAME, "Gleanwell", nullptr);
        return c;
    }();
    return ctx;
}

} // namespace

void play(const char *eventId)
{
    g_lastEvent = QString::fromLatin1(eventId);
    ++g_playCount;
    if (ca_context *ctx = context())
        ca_context_play(ctx, 0, CA_PROP_EVENT_ID, eventId, nullptr);
}

QString lastEvent()
{
    return g_lastEvent;
}

int playCount()
{
    return g_playCount;
}

} // namespace SystemSound
