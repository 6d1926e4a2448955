// The built-in demonstration bench. Its text is also shipped as examples/demo.bench; a test keeps the
// two equal.
#include "OrvSim/Bench.h"

namespace orv::sim {

const char* DemoBenchText() {
    return R"BENCH(# Demonstration bench: what OrvSim shows when OrvSimCfg/OrvSim.bench is absent.
# Three chains, listed by the driver in the order A, C, B:
#   chain of USB_ADC_0001 (ID 1) with USB_ADC_0002 (ID 2) cabled behind it: two germanium
#     detectors seeing a 60Co source, so in MP mode many events hold the 1173/1332 keV pair;
#   USB_ADC_0003 (ID 1) alone: a sodium iodide detector with 133Ba and 137Cs;
#   USB_TMR_0001 (ID 1) alone: a timer module, one event per interval set by the program.
# Calibration of the germanium spectra: 0.5 keV per channel.

[module]
serial      = USB_ADC_0001
description = DLP-USB245M
usb_id      = 0x04036001
id          = 1
behind      = USB_ADC_0002
source      = peaks
rate        = 2500
seed        = 1001
peaks       = 2346:2.5:1.0, 2664:2.7:0.9, 2921:2.9:0.25, 1022:2.0:0.15
background  = 0.55
decay       = 900
coincidence = 0.35
pair_peaks  = 2

[module]
serial      = USB_ADC_0003
description = DLP-USB245M
usb_id      = 0x04036001
id          = 1
source      = peaks
rate        = 1200
seed        = 3003
peaks       = 162:9:0.6, 712:22:1.0, 1324:38:0.8
background  = 0.45
decay       = 700

[module]
serial      = USB_ADC_0002
description = DLP-USB245M
usb_id      = 0x04036001
id          = 2
source      = peaks
rate        = 2500
seed        = 2002
peaks       = 2664:2.7:1.0, 2346:2.5:1.0, 2921:2.9:0.2
background  = 0.6
decay       = 1000

[module]
serial      = USB_TMR_0001
description = DLP-USB245M
usb_id      = 0x04036001
id          = 1
source      = timer
seed        = 4004
)BENCH";
}

Bench DemoBench() {
    std::string error;
    std::optional<Bench> b = ParseBench(DemoBenchText(), {}, &error);
    // The text is ours and tested; an empty bench is the safe answer should it ever be broken.
    return b ? std::move(*b) : Bench{};
}

}  // namespace orv::sim
