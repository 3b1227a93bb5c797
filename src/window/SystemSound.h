#pragma once

#include <QString>

// Desktop event sounds (freedesktop sound theme names). Playing never waits and
// never fails visibly: a machine without a sound server is fine.
namespace SystemSound {

void play(const char *eventId);

// The last event asked for and how many were asked for, so that the program's
// behaviour can be checked where no one listens.
QString lastEvent();
int playCount();

} // namespace SystemSound
