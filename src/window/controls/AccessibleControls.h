#pragma once

// What screen readers are told of the window's own controls where Qt's
// defaults fall short: side-bar items read as buttons that can be pressed,
// and tool buttons with a menu beside their command can have the command pressed.
// Installed once; later calls do nothing.
void installAccessibleControls();

class QObject;

// Drops what screen readers were told of `object` so far: for a control whose
// kind changed after it was made (a tool button given a menu beside its command).
void forgetAccessible(QObject *object);
