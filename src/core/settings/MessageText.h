#pragma once

#include <QString>

// Message texts that carry text from outside the program (server answers,
// page alerts, template names) are kept to a size a message window can show.
namespace MessageText {

inline constexpr int kMaxLines = 20;
inline constexpr int kMaxLineLength = 200;
inline constexpr int kMaxWordLength = 60;
inline constexpr int kMaxLength = 1000;
inline constexpr int kExcerptLength = 40;

// The text with line breaks as "\n", words longer than kMaxWordLength broken
// onto lines of their own (a window wraps lines only between words), then at
// most kMaxLines lines of at most kMaxLineLength characters and kMaxLength
// characters in all; what is cut ends in "...". A text within the limits is
// returned as it is.
QString fitted(const QString &text);

// Outside text quoted inside a message: one line (control characters become
// spaces), at most `length` characters, cut with "...".
QString excerpt(const QString &text, int length = kExcerptLength);

} // namespace MessageText
