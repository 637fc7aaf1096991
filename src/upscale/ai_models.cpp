/*
 * Keeps one fixed table of models and looks rows up in it by exact, case-sensitive text. The
 * lookup by either name can fail with null, while the lookup for a setting yields a usable name
 * and scale for whatever text it gets.
 */
#include "upscale/ai_models.h"

namespace korva {

const std::vector<AiModelRow>& ai_model_table()
{
    // Built on the first call and unchanged afterwards, so row pointers handed out by
    // find_ai_model() stay usable while the program runs.
    static const std::vector<AiModelRow> table{
        {QStringLiteral("AnimeVideo v3 (2×)"), QStringLiteral("realesr-animevideov3-x2"), 2},
        {QStringLiteral("AnimeVideo v3 (3×)"), QStringLiteral("realesr-animevideov3-x3"), 3},
        {QStringLiteral("AnimeVideo v3 (4×)"), QStringLiteral("realesr-animevideov3-x4"), 4},
        {QStringLiteral("RealESRGAN x4plus (4×)"), QStringLiteral("realesrgan-x4plus"), 4},
        {QStringLiteral("RealESRGAN x4plus Anime (4×)"), QStringLiteral("realesrgan-x4plus-anime"), 4},
    };
    return table;
}

const AiModelRow* find_ai_model(const QString& text)
{
    for (const AiModelRow& row : ai_model_table())
        if (row.display == text || row.name == text)
            return &row;
    return nullptr;
}

AiModel ai_model(const QString& model_setting)
{
    const QString text = model_setting.isEmpty() ? QStringLiteral("AnimeVideo v3 (2×)") : model_setting;
    // Model names do not match here: "realesr-animevideov3-x2" falls through to the 4× fallback.
    for (const AiModelRow& row : ai_model_table())
        if (row.display == text)
            return {row.name, row.scale};
    return {QStringLiteral("realesrgan-x4plus"), 4};
}

}  // namespace korva
