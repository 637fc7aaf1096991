/*
 * Ties Qt controls to Setting objects in both directions. Towards the control, follow() registers
 * an observer that redraws it on its own thread and is removed when the control is destroyed.
 * Towards the setting, each binding connects a change signal of the control to a write. Such a
 * write runs the observer again, so the display code blocks signals or compares first, which keeps
 * the two directions from chasing each other.
 */
#include "ui/bindings.h"

#include "core/observable.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

#include <cmath>

namespace korva {

namespace {

// Runs `show` whenever `setting` is written, on `widget`'s thread, for as long
// as the widget lives.
template <class Show> void follow(QWidget* widget, Setting& setting, Show show)
{
    // The observer can be called after the widget is gone, and this pointer then reads null.
    QPointer<QWidget> guard(widget);
    // AutoConnection runs `show` at once when the write happens on the widget's thread and queues
    // it otherwise. With the widget as context, a queued call is dropped if the widget dies first.
    // `show` reads the setting when it runs, so it displays the value of that moment.
    const Setting::Handle handle = setting.add_observer([guard, show] {
        if (guard)
            QMetaObject::invokeMethod(guard, show, Qt::AutoConnection);
    });
    // Either side may die first. `alive` tells whether the setting still exists; without that
    // check, a widget outliving its setting would call into a destroyed object.
    QObject::connect(widget, &QObject::destroyed, [&setting, handle, alive = setting.lifetime()] {
        if (alive.lock())
            setting.remove_observer(handle);
    });
    // Shows the current value right away, so a new control does not wait for the first write.
    show();
}

// Draws a box's placeholder like its entries: here it is a real value, not a hint.
class PlainPlaceholder : public QObject {
public:
    // The box is the parent, so the filter is deleted together with it.
    explicit PlainPlaceholder(QComboBox* box) : QObject(box) { sync(box); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A new theme or style brings its own placeholder colour, so the colours are matched
        // again. The cast relies on the filter being installed on a combo box only.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
            sync(static_cast<QComboBox*>(watched));
        return false;
    }

private:
    static void sync(QComboBox* box)
    {
        QPalette palette = box->palette();
        bool changed = false;
        // Each colour group is matched separately, so a disabled box still draws the value in its
        // greyed text colour.
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            const QColor text = palette.color(group, QPalette::ButtonText);
            if (palette.color(group, QPalette::PlaceholderText) != text) {
                palette.setColor(group, QPalette::PlaceholderText, text);
                changed = true;
            }
        }
        // Only a real change is written, so the palette change it causes ends here.
        if (changed)
            box->setPalette(palette);
    }
};

// The entry that stands for the setting's value: the same text, or for a
// real number the same number ("1.0" for 1); -1 when no entry does.
int entry_of(const QComboBox* box, const Setting& setting)
{
    // Text comes first, so an exact entry wins over one that is merely equal as a number.
    const QString text = setting.text();
    const int index = box->findText(text);
    if (index >= 0 || setting.kind() != SettingKind::Real)
        return index;
    const double value = setting.value().toDouble();
    for (int i = 0; i < box->count(); ++i) {
        bool ok = false;
        // `ok` matters for a setting of 0: text that is no number also converts to 0 and would
        // match otherwise.
        if (box->itemText(i).toDouble(&ok) == value && ok)
            return i;
    }
    return -1;
}

// Selects the setting's value; a value outside the list selects nothing and
// shows as the placeholder, the text an empty read-only box draws.
void show_value(QComboBox* box, const Setting& setting)
{
    const int index = entry_of(box, setting);
    // Cleared when an entry matches, so no outdated value is left to appear once the selection is
    // empty.
    box->setPlaceholderText(index < 0 ? setting.text() : QString());
    box->setCurrentIndex(index);
}

}  // namespace

void bind_combo_box(QComboBox* box, Setting& setting)
{
    // Needed because values missing from the list are drawn as placeholder text.
    box->installEventFilter(new PlainPlaceholder(box));
    // Refilling drops the selection, so the value has to be shown again after the entries are in.
    // The blocker hides the steps in between from listeners of the box.
    auto fill = [box, &setting] {
        const QSignalBlocker block(box);
        box->clear();
        box->addItems(setting.choices());
        show_value(box, setting);
    };
    fill();
    QPointer<QComboBox> guard(box);
    const Setting::Handle choices_handle = setting.add_choices_observer([guard, fill] {
        if (guard)
            QMetaObject::invokeMethod(guard, fill, Qt::AutoConnection);
    });
    QObject::connect(box, &QObject::destroyed, [&setting, choices_handle, alive = setting.lifetime()] {
        if (alive.lock())
            setting.remove_choices_observer(choices_handle);
    });

    follow(box, setting, [box, &setting] {
        const QSignalBlocker block(box);
        show_value(box, setting);
    });
    // textActivated comes only from the user's choice, even when the same entry is picked again;
    // selecting an entry from code does not write the setting.
    QObject::connect(box, &QComboBox::textActivated, box,
                     [&setting](const QString& text) { setting.set_from_text(text); });
}

void bind_spin_box(QSpinBox* box, Setting& setting)
{
    // valueChanged also fires for setValue(), hence the blocker. A value outside the box's range
    // is shown clamped, and the setting keeps its own value because nothing is written back.
    follow(box, setting, [box, &setting] {
        const QSignalBlocker block(box);
        box->setValue(setting.value().toInt());
    });
    QObject::connect(box, &QSpinBox::valueChanged, box, [&setting](int v) { setting.set_value(v); });
}

void bind_check_box(QCheckBox* box, Setting& setting)
{
    follow(box, setting, [box, &setting] {
        const QSignalBlocker block(box);
        box->setChecked(setting.value().toBool());
    });
    QObject::connect(box, &QCheckBox::toggled, box, [&setting](bool on) { setting.set_value(on); });
}

void bind_line_edit(QLineEdit* edit, Setting& setting)
{
    follow(edit, setting, [edit, &setting] {
        const QString text = setting.text();
        // While the user types, the setting's answer carries the same text. Setting it again would
        // move the cursor to the end after each key pressed in the middle.
        if (edit->text() != text) {
            const QSignalBlocker block(edit);
            edit->setText(text);
        }
    });
    QObject::connect(edit, &QLineEdit::textEdited, edit, [&setting](const QString& text) { setting.set_value(text); });
}

QButtonGroup* bind_radio_group(QObject* parent, const QList<QPair<QRadioButton*, QString>>& buttons, Setting& setting)
{
    auto* group = new QButtonGroup(parent);
    group->setExclusive(true);
    for (const auto& [button, value] : buttons) {
        group->addButton(button);
        // Changing the choice toggles two buttons, one off and one on; only the one switched on
        // writes, so the setting changes once.
        QObject::connect(button, &QRadioButton::toggled, button, [&setting, value = value](bool on) {
            if (on)
                setting.set_from_text(value);
        });
    }
    // The observer lives as long as the first button. An empty list has nothing to follow and
    // gives back an empty group.
    QWidget* first = buttons.isEmpty() ? nullptr : buttons.first().first;
    if (!first)
        return group;
    QPointer<QButtonGroup> guard(group);
    follow(first, setting, [guard, buttons, &setting] {
        if (!guard)
            return;
        // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while
        // the states are set and put back afterwards.
        const QString value = setting.text();
        // A value no button stands for leaves none chosen.
        guard->setExclusive(false);
        for (const auto& [button, button_value] : buttons) {
            const QSignalBlocker block(button);
            button->setChecked(button_value == value);
        }
        guard->setExclusive(true);
    });
    return group;
}

void bind_slider(QSlider* slider, Setting& setting, int steps_per_unit)
{
    // Zero or a negative count would break the divisions below, so it becomes 1.
    const int steps = steps_per_unit > 0 ? steps_per_unit : 1;
    follow(slider, setting, [slider, &setting, steps] {
        // Leave a slider between two whole numbers where the user put it.
        const double value = setting.value().toDouble();
        const double shown = slider->value() / double(steps);
        // With 10 steps per unit, position 57 shows 5.7. A whole-number setting that holds 5
        // equals its floor, so the handle stays; a write of 8 differs and moves it to 80.
        if (setting.kind() == SettingKind::Whole ? std::floor(shown) == value : shown == value)
            return;
        const QSignalBlocker block(slider);
        // Rounded because the product can fall just short: 0.29 * 100 is 28.999999999999996, which
        // a plain cast would turn into 28 instead of 29.
        slider->setValue(static_cast<int>(std::lround(value * steps)));
    });
    QObject::connect(slider, &QSlider::valueChanged, slider,
                     [&setting, steps](int position) { setting.set_value(position / double(steps)); });
}

void follow_setting(QWidget* widget, Setting& setting, std::function<void()> show)
{
    follow(widget, setting, std::move(show));
}

void bind_label(QLabel* label, Setting& setting)
{
    follow(label, setting, [label, &setting] {
        const QString text = setting.text();
        label->setText(text);
        label->setToolTip(text);
    });
}

}  // namespace korva
