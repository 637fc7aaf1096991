#pragma once

#include <QStringList>

namespace korva::cli {

// "korva-encoder-cli install-engine [--debug]": the Upscaling tab's engine
// download, check and installation for machines without a window. Status lines
// go to standard output, the messages a window would show to standard error.
// `arguments` are those after "install-engine". Answers the exit status: 0 once
// the engine is installed, 1 when the install failed, 2 for a usage error.
int install_engine_command(const QStringList& arguments);

}  // namespace korva::cli
