#pragma once

#include <QString>

class QLabel;

// Labels whose text is data (the statistics values, the status line) are named for assistive
// technology by what they are, followed by what they show: "Sent: 20", "Status: Stopped". The
// name changes with the text, and a change of accessible name is what Qt reports to a screen
// reader, once per change: rewriting a label with the text it already shows reports nothing.
namespace AnnouncedText {

// The accessible name of a label named `name` that shows `shown`: the name alone while it shows
// nothing, else the name and the text without the leading blank the window puts before it.
QString valueName(const QString& name, const QString& shown);

// Sets the label's text; when the text changed, also its accessible name.
void setText(QLabel& label, const QString& name, const QString& text);

} // namespace AnnouncedText

// Texts that are shown without being told.
namespace AnnouncedText {

// Sets the label's text and leaves its accessible name as it is: for a text that the same handler
// replaces at once, or a change to be told later with tellShown.
void setTextUntold(QLabel& label, const QString& text);

// Names the label by the text it shows, when its name does not say that already.
void tellShown(QLabel& label, const QString& name);

} // namespace AnnouncedText
