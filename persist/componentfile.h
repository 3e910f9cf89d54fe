#pragma once
// The state files on disk: a whole file of component records, written and read in one go.
#include <QString>

#include <functional>
#include <memory>
#include <span>

#include "persist/componentstate.h"
#include "platform/savefile.h"

class QIODevice;

namespace qv {

// Lets a test put a device between the writer and the file (one that fails after N bytes).
using SaveDeviceFilter = std::function<std::unique_ptr<QIODevice>(QIODevice& file)>;

// Writes a new file beside the old one and replaces it only once the new one is complete and
// synced to the disk (saveFile(), whose sync tests replace with setSaveSync()), so a failed save
// leaves the previous file as it was. Leftovers of an
// earlier save cut off at the rename ("<name>.XXXXXX" holding a component file) are removed
// first. Throws PlatformError "ファイル %s を作成できません" when the file cannot be created or
// put in place, and "ストリームへの書き込みエラー" when writing or syncing fails; %s is the path
// as given.
void saveComponentsFile(const QString& path, std::span<const ComponentState> states,
                        const SaveDeviceFilter& filter = {});

// Returns false, touching nothing, when the file does not exist. Throws PlatformError
// "ファイル %s は開けません" when it exists but cannot be opened, and the reader's errors
// (componentstream.h) when it is damaged; what was read before the fault stays in the states.
// The file is closed again in every case.
bool loadComponentsFile(const QString& path, std::span<ComponentState> states);

}  // namespace qv
