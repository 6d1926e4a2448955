# The bindings of the USB driver libraries (the vendor's and libftdi1) and the choice between them.
# Kept in a file of its own so that both the program and the simulated bench's tests can build it
# with nothing of app/ but the core's driver interface.
find_package(Threads REQUIRED)
add_library(orv_d2xx STATIC ${CMAKE_CURRENT_LIST_DIR}/FT_D2XXM.cpp ${CMAKE_CURRENT_LIST_DIR}/FT_D2XXMFtdi.cpp
                            ${CMAKE_CURRENT_LIST_DIR}/FT_D2XXMChoice.cpp ${CMAKE_CURRENT_LIST_DIR}/../core/FT_D2XXM.h)
target_link_libraries(orv_d2xx PUBLIC orv_core PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
set_target_properties(orv_d2xx PROPERTIES AUTOMOC OFF)
orv_warnings(orv_d2xx)
