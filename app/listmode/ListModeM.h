#pragma once
// List-mode recording: with "Record List Mode" checked, every acquisition also writes the raw bytes
// of every enabled module, exactly as the reader took them from the driver and before any decoding,
// into one list-mode file per run beside the data log (datafile.001 -> datafile.001.lst).
//
// The acquisition calls three routines: ListModeMsbrBegin when it starts, ListModeMsbrRecord after
// every driver read, ListModeMsbrEnd after the final drain of the stop. Compressing and writing run
// on the writer's own thread (ListModeWriter), behind a bounded queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/ListModeHooks.h"
#include "listmode/ListModeFormat.h"

namespace orv {

class OrvCore;
class ListModeWriter;
class IListSink;

inline constexpr const char* kChkListMode = "ChkListMode";
inline constexpr const char* kMenuRecordListMode = "Menu_Record_List_Mode";
inline constexpr const char* kMenuListModeFileName = "Menu_List_Mode_File_Name";

class ListModeM final : public IListModeHooks {
public:
    explicit ListModeM(OrvCore& core);
    ~ListModeM();
    ListModeM(const ListModeM&) = delete;
    ListModeM& operator=(const ListModeM&) = delete;

    // 1 when the next acquisition records list mode. Shown by the main window's check box and the
    // File menu's check mark; a change takes effect at the next start.
    std::int16_t RecordListMode = 0;

    // The check box or the menu item changed (value 0/1): both show the new setting.
    void ListModeMsbrSetRecord(int value);
    // The link's execute strings "LISTMODE=1" and "LISTMODE=0": 1 applied, -1 refused (another
    // value; the status line says why), 0 when `command` is not a LISTMODE string.
    int ListModeMfntLinkExecute(const std::string& command) override;

    // The list-mode file's name of the operator's choice; empty: beside the data log. Each run
    // gets a file of its own: the name, or the name numbered "-2", "-3" ... when that exists.
    std::string ListModeFileName;
    // The menu item: asks for the name (or for the return to the data log's).
    void ListModeMsbrChooseFileName();
    // The configuration's "Record_List_Mode = n" and "ListMode_File = path" ([Orv] section). A file
    // without them leaves recording off and the name beside the data log.
    bool ListModeMfntReadSetting(const std::string& line) override;
    void ListModeMsbrWriteSettings(std::string& out) override;

    void ListModeMsbrBegin() override;
    void ListModeMsbrRecord(int module, const std::uint8_t* bytes, std::uint32_t size) override;
    void ListModeMsbrEnd() override;

    // Creates the file of a run; a test puts a slow or failing disk here. Null with `error` set
    // when the file cannot be created.
    std::function<std::unique_ptr<IListSink>(const std::string& path, std::string& error)> OpenSink;
    // The writer's queue: what a run may get ahead of the disk (about 2 s at 8 MB/s).
    std::size_t QueueBytes = 16u << 20;

    bool Recording() const { return writer_ != nullptr; }
    // The file of the run being recorded, or of the last one.
    const std::string& ListModePath() const { return path_; }
    // The header the program would write now (tables, selections, configuration and GateSet text).
    ListHeader ComposeHeader();
    // The list-mode file for a data log: its name plus ".lst", or "-2.lst", "-3.lst" ... when a
    // file of that name exists.
    static std::string ListModePathFor(const std::string& dataLogPath);

private:
    std::uint64_t MicrosNow();
    void ReportLoss();

    OrvCore& core_;
    std::unique_ptr<ListModeWriter> writer_;
    std::string path_;
    double startSeconds_ = 0;
    double lastReport_ = -1e9;
    std::string pendingStatus_;
    bool syncing_ = false;
};

}  // namespace orv
