#pragma once
// System information shown in the system information window and the about box.
#include <string>

namespace orv {

class OrvCore;

class SysinfoM {
public:
    explicit SysinfoM(OrvCore& core);

    // Fills the rows of the system information window.
    void Fill();

private:
    OrvCore& core_;
};

}  // namespace orv
