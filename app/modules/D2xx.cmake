# The binding of the vendor USB driver library. Kept in a file of its own so that both the program and
# the simulated bench's tests can build it without the rest of app/.
add_library(orv_d2xx STATIC ${CMAKE_CURRENT_LIST_DIR}/FT_D2XXM.cpp ${CMAKE_CURRENT_LIST_DIR}/../core/FT_D2XXM.h)
target_include_directories(orv_d2xx PUBLIC ${PROJECT_SOURCE_DIR}/app)
target_link_libraries(orv_d2xx PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(orv_d2xx PROPERTIES AUTOMOC OFF)
orv_warnings(orv_d2xx)
