#pragma once

#include "gleanwell_template.h"

#include <QString>

#include <string>

// Shared by the host's interface objects: the reference count and the text
// returned last, which stays valid until the next call on the same object.
struct HostAdapterBase
{
    uint32_t refs = 1;
    std::u16string lastText;

    GLW_Text keep(const QString &text);
};

QString hostCopyText(GLW_Text text);

// Failures stay on the host's side of the boundary; templates may be plain C.
template <class R, class F> R hostGuarded(R fallback, F &&f) noexcept
{
    try {
        return f();
    } catch (...) {
        return fallback;
    }
}
