/*
 * Creates form controls already named after their setting and bound to it. They are returned
 * without a parent, so the caller's layout has to adopt them.
 */
#include "ui/form_helpers.h"

#include "core/observable.h"
#include "ui/bindings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace korva {

int chars_width(const QWidget* widget, int chars)
{
    return widget->fontMetrics().averageCharWidth() * chars;
}

QComboBox* make_combo(Setting& setting, int chars)
{
    auto* box = new QComboBox;
    box->setEditable(false);
    box->setObjectName(setting.name());
    bind_combo_box(box, setting);
    if (chars > 0) {
        // With this policy the width follows the character count and not the longest entry, so a
        // long entry does not widen the page.
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(chars);
        box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    } else {
        box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    return box;
}

QCheckBox* make_check_box(const QString& text, Setting& setting)
{
    auto* box = new QCheckBox(text);
    box->setObjectName(setting.name());
    bind_check_box(box, setting);
    return box;
}

// The width comes from the font's average character, so a run of wide letters shows fewer than
// `chars`. At 7 pixels on average, 10 characters give 70 + 12 = 82.
QLineEdit* make_line_edit(Setting& setting, int chars)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(setting.name());
    bind_line_edit(edit, setting);
    if (chars > 0) {
        // Room for the frame and text margins on top of the characters.
        edit->setFixedWidth(chars_width(edit, chars) + 12);
    }
    return edit;
}

QLabel* make_info_label(const QString& object_name, const QStringList& lines)
{
    auto* label = new QLabel(lines.join(QLatin1Char('\n')));
    label->setObjectName(object_name);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

}  // namespace korva
