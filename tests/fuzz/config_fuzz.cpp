// The configuration reader on arbitrary bytes, over a program with modules, spectra and a chain
// selector, with every section reader of the real program. Besides not crashing or hanging, what it
// applies must stay inside the limits the reader promises.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/ConfigM.h"
#include "support/Fakes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orv;
    test::TestProgram t;
    OrvModCfgM& m = t->ModCfg;
    for (const char* serial : {"USB_ADC_0001", "USB_TMR_0002", "USB_ADC_0003"}) {
        ModuleRecord r;
        r.SerialNumber = serial;
        r.Chain = static_cast<std::int16_t>(m.Modules.size() < 2 ? 1 : 2);
        r.DevID = static_cast<std::int16_t>(m.Modules.size() == 1 ? 2 : 1);
        r.ResIndex = 8;
        m.Modules.push_back(r);
    }
    m.LastModule = 2;
    m.ChainCount = 2;
    m.MaxModuleID = 2;
    t.controls.ListAdd("OrvChainCmBx", "Chain 1", 1);
    t.controls.ListAdd("OrvChainCmBx", "Chain 2", 2);
    t->Display.InitSpectrumTable();
    // Windows start where start-up leaves them, on the screen; a line may change only some values.
    for (const char* name : {"OrvF", "OrvModCfgF", "DevInfoF", "GtBldrF", "HelpF"})
        t.controls.SetGeometry(name, TwipsRect{600, 600, 6000, 4000});

    t->Config.ApplyText(std::string(reinterpret_cast<const char*>(data), size));

    for (const ModuleRecord& r : m.Modules) {
        if (r.ResIndex < 0 || r.ResIndex > 8 || r.TmrCode < 0 || r.TmrCode > 15) __builtin_trap();
    }
    const int w = t.screen.WidthTwips(), h = t.screen.HeightTwips();
    for (const char* name : {"OrvF", "OrvModCfgF", "DevInfoF", "GtBldrF", "HelpF"}) {
        const TwipsRect r = t.controls.Geometry(name);
        if (r.top < 0 || r.left < 0 || r.top > h - 500 || r.left > w - 500) __builtin_trap();
    }
    for (const char* name : {"GtBldrF", "HelpF"}) {
        const TwipsRect r = t.controls.Geometry(name);
        if (r.width < 500 || r.height < 500) __builtin_trap();
    }
    const int chain = t.controls.ListIndex("OrvChainCmBx");
    if (chain < -1 || chain > 1) __builtin_trap();
    // And the result can always be written back.
    std::string out = t->Config.ComposeText();
    if (out.rfind("[Windows]\r\n", 0) != 0) __builtin_trap();
    return 0;
}
