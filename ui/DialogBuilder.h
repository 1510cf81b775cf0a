#pragma once

#include "ui/DialogTemplate.h"
#include "ui/DialogUnits.h"

#include <QWidget>
#include <map>
#include <utility>
#include <vector>

class QDialog;
class QLabel;

// Creates a template's controls inside a dialog: caption, client size, every control at its
// template place with its text, frame, object name and accessible name and description, in
// template order, and every caption tied to the control it names (its buddy). Bind them
// afterwards with control<T>(id).
class DialogBuilder {
public:
    // The gap between a framed label's frame and its text, in pixels.
    static constexpr int FramedLabelIndent = 1;

    DialogBuilder(QDialog& dialog, const DialogTemplate& dialogTemplate);

    template <typename Widget> Widget* control(int id) const {
        const auto found = controls.find(id);
        return found == controls.end() ? nullptr : qobject_cast<Widget*>(found->second);
    }

    // The system's message font, made smaller where needed (never larger) so that every label
    // text of the template fits its control: the layout is fixed in dialog units, and many
    // desktop fonts are wider than the one the template was laid out for.
    QFont messageFont() const;

    // The width a label has for its text in one line.
    static int textRoom(const QLabel& label);

private:
    QWidget* createControl(const ControlTemplate& control, QDialog& dialog) const;

    DialogUnits dialogUnits;
    std::map<int, QWidget*> controls;
    std::vector<std::pair<const ControlTemplate*, QLabel*>> labels;
};

// Gives every widget below root the font; the template layout in dialog units does not depend on it.
void applyFont(QWidget& root, const QFont& font);
