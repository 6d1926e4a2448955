#include "core/MatrixTable.h"

#include "core/StringM.h"

namespace orv {

int FindMatrix(const std::vector<MatrixCounts>& matrices, const std::string& name) {
    for (std::size_t i = 0; i < matrices.size(); ++i) {
        if (EqualsIgnoreCase(matrices[i].Def.Name, name)) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace orv
