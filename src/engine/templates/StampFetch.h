#pragma once

#include "core/templates/DateStamp.h"

// Asks an update server for a date stamp (the template check and the program
// check). One plain request with its own limits: it ends after limitMs at the
// latest, follows at most a few redirections, and reads no more than
// DateStamp::kAnswerCap bytes of the answer. Events keep running meanwhile.
DateStamp::ServerStamp fetchServerStamp(const QString &address, int limitMs = 5000);
