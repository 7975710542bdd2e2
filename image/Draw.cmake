# The picture viewer window; included from image/CMakeLists.txt. It needs the
# windowing layer, so it is left out of builds without one.
if(TARGET zelvor_platform AND TARGET zelvor_resources AND NOT TARGET zelvor_image_view)
  add_library(zelvor_image_view ${CMAKE_CURRENT_LIST_DIR}/Draw.h ${CMAKE_CURRENT_LIST_DIR}/Draw.cpp)
  target_include_directories(zelvor_image_view PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(zelvor_image_view PUBLIC zelvor_platform zelvor_resources)
  zelvor_defaults(zelvor_image_view)
endif()
