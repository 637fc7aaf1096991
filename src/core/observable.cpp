/*
 * Converts, stores and announces the values of user options. A write goes through convert(), which
 * fits it to the setting's kind or refuses it; the result is then stored under the mutex, and a
 * copy of the observers taken under that same lock is called after release. Typed text is parsed
 * by its own rules first and then takes the same path. Choice lists have their own observers but
 * follow the same lock, copy and notify order.
 */
#include "core/observable.h"

#include <QMutexLocker>

#include <cmath>

namespace korva {

QString kind_name(SettingKind kind)
{
    switch (kind) {
    case SettingKind::Text: return QStringLiteral("text");
    case SettingKind::Whole: return QStringLiteral("whole number");
    case SettingKind::Real: return QStringLiteral("real number");
    case SettingKind::OnOff: return QStringLiteral("on/off");
    }
    return {};
}

static bool convert(SettingKind kind, const QVariant& in, QVariant* out)
{
    bool ok = true;
    switch (kind) {
    case SettingKind::Text: *out = in.toString(); return true;
    case SettingKind::Whole:
        // A string must hold a whole number once trimmed: " 12 " gives 12 and "2.5" is refused,
        // while the double 2.5 gives 2.
        if (in.typeId() == QMetaType::QString) {
            *out = in.toString().trimmed().toInt(&ok);
        } else if (in.typeId() == QMetaType::Double || in.typeId() == QMetaType::Float) {
            *out = static_cast<int>(in.toDouble(&ok));  // the whole part, as a slider reads
        } else {
            *out = in.toInt(&ok);
        }
        return ok;
    case SettingKind::Real: {
        const double d = in.typeId() == QMetaType::QString ? in.toString().trimmed().toDouble(&ok) : in.toDouble(&ok);
        // "nan" and "inf" parse, but no option can use them.
        if (!ok || !std::isfinite(d))
            return false;
        *out = d;
        return true;
    }
    case SettingKind::OnOff:
        // QVariant reads nearly any non-empty string as true, "off" included, so strings are
        // refused here; set_from_text() knows the on/off words.
        if (in.typeId() == QMetaType::QString)
            return false;
        *out = in.toBool();
        return true;
    }
    return false;
}

Setting* SettingList::find(const QString& name) const
{
    // Names compare case-sensitively, and the setting added first wins when two share a name.
    for (Setting* s : settings_)
        if (s->name() == name)
            return s;
    return nullptr;
}

Setting::Setting(QString name, SettingKind kind, QVariant initial, QStringList choices)
    : name_(std::move(name)), kind_(kind), choices_(std::move(choices))
{
    convert(kind_, initial, &value_);
}

QVariant Setting::value() const
{
    QMutexLocker lock(&mutex_);
    return value_;
}

bool Setting::set_value(const QVariant& v)
{
    // convert() may write its output even when it fails, so it works on a local and a refused
    // value never reaches value_.
    QVariant converted;
    if (!convert(kind_, v, &converted))
        return false;
    std::map<Handle, Observer> observers;
    {
        QMutexLocker lock(&mutex_);
        value_ = converted;
        // Copied so that observers can call value() or remove themselves without meeting the held
        // lock. One removed while the copy is being walked is still called this once.
        observers = observers_;
    }
    notify(observers);
    return true;
}

QString Setting::text() const
{
    const QVariant v = value();
    switch (kind_) {
    case SettingKind::OnOff: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case SettingKind::Real: return QString::number(v.toDouble());
    default: return v.toString();
    }
}

bool Setting::set_from_text(const QString& text, QString* error)
{
    const QString t = text.trimmed();
    QVariant parsed;
    bool ok = false;
    switch (kind_) {
    case SettingKind::Text:
        // Text is kept as typed, outer spaces included; the other kinds parse the trimmed form.
        parsed = text;
        ok = true;
        break;
    case SettingKind::Whole: parsed = t.toInt(&ok); break;
    case SettingKind::Real: {
        const double d = t.toDouble(&ok);
        // set_value() would refuse these too, but without filling `error`.
        ok = ok && std::isfinite(d);
        parsed = d;
        break;
    }
    case SettingKind::OnOff: {
        const QString l = t.toLower();
        if (l == QLatin1String("true") || l == QLatin1String("on") || l == QLatin1String("1")) {
            parsed = true;
            ok = true;
        } else if (l == QLatin1String("false") || l == QLatin1String("off") || l == QLatin1String("0")) {
            parsed = false;
            ok = true;
        }
        break;
    }
    }
    if (!ok) {
        if (error)
            *error = QStringLiteral("%1 expects a %2, not \"%3\"").arg(name_, kind_name(kind_), text);
        return false;
    }
    return set_value(parsed);
}

QStringList Setting::choices() const
{
    QMutexLocker lock(&mutex_);
    return choices_;
}

void Setting::set_choices(const QStringList& choices)
{
    std::map<Handle, Observer> observers;
    {
        QMutexLocker lock(&mutex_);
        // The current value is not compared with the new list, so it may be one the list lacks.
        choices_ = choices;
        observers = choice_observers_;
    }
    notify(observers);
}

Setting::Handle Setting::add_observer(Observer observer)
{
    QMutexLocker lock(&mutex_);
    // Both observer maps draw from this counter, so a handle is unique within the setting but only
    // its own remove function finds it. Numbers start at 1.
    const Handle h = next_handle_++;
    observers_.emplace(h, std::move(observer));
    return h;
}

void Setting::remove_observer(Handle handle)
{
    QMutexLocker lock(&mutex_);
    observers_.erase(handle);
}

Setting::Handle Setting::add_choices_observer(Observer observer)
{
    QMutexLocker lock(&mutex_);
    const Handle h = next_handle_++;
    choice_observers_.emplace(h, std::move(observer));
    return h;
}

void Setting::remove_choices_observer(Handle handle)
{
    QMutexLocker lock(&mutex_);
    choice_observers_.erase(handle);
}

void Setting::notify(const std::map<Handle, Observer>& observers)
{
    // The map is sorted by handle, so observers run in the order they were added.
    for (const auto& entry : observers)
        entry.second();
}

}  // namespace korva
