/*
 * Turns one queue item into a plain-text report, built as a list of lines that is joined at the
 * end. The facts come from the item's stored source and plan maps, while the skip rules, and any
 * upscale value the plan lacks, are worked out from the settings passed in, so the same item can
 * read differently after a settings change. The small helpers turn missing values, booleans and
 * mode names into display text. A second function condenses such a text into a single line for a
 * debug log.
 */
#include "queue/details_text.h"

#include "core/job_settings.h"
#include "encode/command_builder.h"
#include "encode/skip_rules.h"
#include "queue/queue_item.h"
#include "upscale/ai_models.h"

#include <QStringList>

namespace korva {

namespace {

QString word(bool on)
{
    return on ? QStringLiteral("True") : QStringLiteral("False");
}

// A snapshot value as text, "?" (or `fallback`) when missing.
QString value_of(const QVariantMap& map, const char* key, const QString& fallback = QStringLiteral("?"))
{
    // An entry that is present but holds an empty string is shown as empty; the fallback stands in
    // only for a missing or null one. Booleans are caught first so that they read "True" rather
    // than Qt's lowercase "true".
    const QVariant v = map.value(QLatin1String(key));
    if (!v.isValid() || v.isNull())
        return fallback;
    if (v.typeId() == QMetaType::Bool)
        return word(v.toBool());
    return v.toString();
}

QString mode_label(const QString& mode)
{
    if (mode == QLatin1String("none"))
        return QStringLiteral("Disabled");
    if (mode == QLatin1String("basic") || mode == QLatin1String("ffmpeg_basic"))
        return QStringLiteral("FFmpeg (basic)");
    if (mode == QLatin1String("enhanced") || mode == QLatin1String("ffmpeg_enhanced"))
        return QStringLiteral("FFmpeg (enhanced)");
    if (mode == QLatin1String("ai"))
        return QStringLiteral("AI upscaling");
    // An unknown mode is shown as stored, and an empty one gives an empty label.
    return mode;
}

// `matched` counts only while the rule is on: a rule that is off reads "OFF" even if its condition
// holds.
QString flag(bool on, bool matched)
{
    if (!on)
        return QStringLiteral("OFF");
    return matched ? QStringLiteral("ON (matched)") : QStringLiteral("ON (not matched)");
}

}  // namespace

QString _format_details_text(const QueueItem& item, const JobSettings& settings)
{
    const QVariantMap& src = item.src_info;
    const QVariantMap& plan = item.plan_info;
    QStringList l;

    l << "Status:"
      << "  status     = " + stored_text(item.status) << "  attempts   = " + QString::number(item.attempts);
    // An error that was never set and one that is empty read the same, "(none)".
    const QString error = item.last_error.value_or(QString());
    l << "  last_error = " + (error.isEmpty() ? QStringLiteral("(none)") : error);
    // What the tool itself said, beside the word the queue keeps.
    if (!item.failure_cause.value_or(QString()).isEmpty())
        l << "  cause      = " + *item.failure_cause;
    if (!item.output_path.value_or(QString()).isEmpty())
        l << "  output     = " + *item.output_path;
    l << "";

    l << "Input:"
      << "  codec      = " + value_of(src, "codec") << "  resolution = " + value_of(src, "res")
      << "  bitrate    = " + value_of(src, "bitrate_k") + " kbps"
      << "  container  = " + value_of(src, "format") << "";

    l << "Output:"
      << "  format     = " + value_of(plan, "output_format") << "  encoder    = " + value_of(plan, "encoder")
      << "  preset     = " + value_of(plan, "preset") << "  CRF        = " + value_of(plan, "crf")
      << "  resolution = " + value_of(plan, "resolution", "Original")
      << "  framerate  = " + value_of(plan, "framerate", "Original") << "";

    l << "Audio:";
    // A plan without this key converts to false, so the audio lines are shown with "?" for
    // whatever is missing.
    if (plan.value("remove_audio").toBool()) {
        l << "  (removed)";
    } else {
        l << "  codec      = " + value_of(plan, "audio_codec") << "  bitrate    = " + value_of(plan, "audio_bitrate")
          << "  sample rate= " + value_of(plan, "sample_rate") + " Hz"
          << "  channels   = " + value_of(plan, "channels");
        if (plan.value("normalize_audio").toBool())
            l << "  normalize  = loudnorm";
        // A missing or non-numeric volume counts as 1.0, the unchanged level, and 1.0 prints no
        // line; a stored "0.5" does.
        bool ok = false;
        double volume = plan.value("volume").toDouble(&ok);
        if (!ok)
            volume = 1.0;
        if (volume != 1.0)
            l << "  volume     = " + format_volume(volume);
    }
    l << "";

    l << "Subtitles:"
      << "  mode       = " + value_of(plan, "subtitle_mode", "none") << "";

    // Upscale values: the snapshot's when it has them, else the current settings.
    auto upscale = [&](const char* key) -> QVariant {
        // Presence decides, not content: an empty or false value in the plan still wins over the
        // setting. A key found in neither place gives an invalid QVariant, which reads as false or
        // as empty text below.
        if (plan.contains(QLatin1String(key)))
            return plan.value(QLatin1String(key));
        const Setting* s = settings.find(QLatin1String(key));
        return s ? s->value() : QVariant();
    };
    auto upscale_word = [&](const char* key) { return word(upscale(key).toBool()); };
    const QString mode = upscale("upscale_mode").toString();
    l << "Upscaling:"
      << "  mode       = " + mode_label(mode) + " [" + mode + "]";
    if (mode == QLatin1String("none") || mode.isEmpty()) {
        l << "  (disabled)";
    } else if (mode == QLatin1String("basic") || mode == QLatin1String("ffmpeg_basic")) {
        l << "  sharpen    = " + upscale_word("upscale_sharpen");
    } else if (mode == QLatin1String("enhanced") || mode == QLatin1String("ffmpeg_enhanced")) {
        l << "  sharpen    = " + upscale_word("upscale_sharpen")
          << "  lanczos    = " + upscale_word("upscale_enhanced_lanczos")
          << "  denoise    = " + upscale_word("upscale_enhanced_denoise")
          << "  deblock    = " + upscale_word("upscale_enhanced_deblock")
          << "  deband     = " + upscale_word("upscale_enhanced_deband");
    } else if (mode == QLatin1String("ai")) {
        // A display name shows as itself with its model name; a model name as itself; anything else as the default.
        const QString model_text = upscale("upscale_ai_model").toString();
        const AiModelRow* row = find_ai_model(model_text);
        // The model table has to keep a row of this name: its fields are read whenever the stored
        // text matches no model.
        const AiModelRow* fallback = find_ai_model(QStringLiteral("realesrgan-x4plus"));
        const QString model = row ? row->name : fallback->name;
        const QString shown = row ? model_text : fallback->display;
        const int scale = row ? row->scale : fallback->scale;
        const QString profile = upscale("upscale_ai_profile").toString();
        // Only the start of the profile name counts, in any letter case: "Fast" followed by
        // anything gives "none", and an empty or unknown profile keeps "unsharp + deband".
        const QString p = profile.toLower();
        QString prefilter = QStringLiteral("unsharp + deband");
        if (p.startsWith(QLatin1String("fast")))
            prefilter = QStringLiteral("none");
        else if (p.startsWith(QLatin1String("max quality")))
            prefilter = QStringLiteral("hqdn3d + deblock");
        l << "  engine     = " + upscale("upscale_ai_engine").toString()
          << "  scale      = " + QString::number(scale) + "x"
          << "  profile    = " + profile << "  model      = " + shown + " (" + model + ")"
          << "  prefilter  = " + prefilter;
    }
    l << "";

    // Uses the same "Original" fallback as the resolution line under Output, so the rules judge
    // the target the reader sees.
    const QString target = value_of(plan, "resolution", "Original");
    // The run's own rules on the snapshot's facts: the verdict the run reaches.
    const SkipVerdict verdict = judge_skip(SkipFacts::of_snapshot(src), target, settings);
    // The bitrate must be a whole number once trimmed: "2500" adds "[src ≈ 2500 kbps]" to the
    // low-bitrate rule, while a missing or other text leaves the note out.
    bool kbps_ok = false;
    const qint64 kbps = src.value("bitrate_k").toString().trimmed().toLongLong(&kbps_ok);
    // A mode that none of the branches above knows still counts as upscaling here.
    const bool uses = !(mode == QLatin1String("none") || mode.isEmpty());

    l << "Rules:";
    for (const SkipRuleVerdict& rule : verdict.rules) {
        // Padding to 23 characters lines the equals signs up with the three fixed lines below; a
        // longer name is not cut and shifts its own line.
        QString line = QStringLiteral("  %1 = %2").arg(rule.name.leftJustified(23), flag(rule.on, rule.matched));
        if (rule.name == settings.skip_if_low_bitrate.name() && kbps_ok)
            line += QStringLiteral("  [src ≈ %1 kbps]").arg(kbps);
        l << line;
    }
    // The combined verdict is computed now, whereas the last line reads the stored status, so the
    // two may disagree.
    l << "  uses_upscaling          = " + word(uses) + "  (mode=" + mode + ")"
      << "  combined_would_skip     = " + word(verdict.skip)
      << "  actually_skipped        = " + word(item.status == Outcome::Skipped);
    return l.join(QLatin1Char('\n'));
}

QString details_debug_line(const QString& os, qint64 id, const QString& text)
{
    // The cut comes before the escaping, so the preview can exceed 200 characters: ten line breaks
    // in it make 210. `len` reports the full, unescaped text.
    QString preview = text.left(200);
    preview.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    // The preview is filled in last because each `arg` call replaces the lowest placeholder left
    // in the string: a "%1" inside the text would otherwise be taken for one.
    return QStringLiteral("[QueuePopup] OS=%1 base_id=%2 len=%3 preview='%4'")
        .arg(os)
        .arg(id)
        .arg(text.size())
        .arg(preview);
}

}  // namespace korva
