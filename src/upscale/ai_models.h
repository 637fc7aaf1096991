#pragma once

#include <QString>

#include <vector>

namespace korva {

// The AI models the window offers: display name, the engine's model name, scale.
struct AiModelRow {
    QString display;
    QString name;
    int scale;
};
const std::vector<AiModelRow>& ai_model_table();

// The row for a display name or a model name; nothing when the text is neither.
const AiModelRow* find_ai_model(const QString& text);

// Engine model name and scale for the model setting: an empty setting means
// "AnimeVideo v3 (2×)", anything unknown "realesrgan-x4plus" at 4×.
struct AiModel {
    QString name;
    int scale = 4;
};
AiModel ai_model(const QString& model_setting);

}  // namespace korva
