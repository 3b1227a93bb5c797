#pragma once

// The note written to Gleanwell when an allocation has been refused, most
// likely by the memory limit: once, before the template sees the failure, so
// Gleanwell knows why the process ended whatever the template does next.
inline constexpr char kAllocationRefused = 'M';

// Where the note goes: the write end of a pipe Gleanwell reads.
void watchAllocations(int notesFd);
