#pragma once

#include "ui/DialogTemplate.h"
#include "ui/DialogUnits.h"

#include <QWidget>
#include <map>

class QDialog;

// Creates a template's controls inside a dialog: caption, client size, every control at its
// template place with its text, frame and object name, in template order. Bind them afterwards
// with control<T>(id).
class DialogBuilder {
public:
    DialogBuilder(QDialog& dialog, const DialogTemplate& dialogTemplate);

    template <typename Widget> Widget* control(int id) const {
        const auto found = controls.find(id);
        return found == controls.end() ? nullptr : qobject_cast<Widget*>(found->second);
    }

    // The system's message font, made smaller where needed (never larger) so that every label
    // text of the template fits its control: the layout is fixed in dialog units, and many
    // desktop fonts are wider than the one the template was laid out for.
    QFont messageFont() const;

private:
    QWidget* createControl(const ControlTemplate& control, QDialog& dialog) const;

    const DialogTemplate& dialogTemplate;
    DialogUnits dialogUnits;
    std::map<int, QWidget*> controls;
};

// Gives every widget below root the font; the template layout in dialog units does not depend on it.
void applyFont(QWidget& root, const QFont& font);
