# The QPainter-backed PaintContext and the CP1251 text conversion it shares
# with the widgets; included from platform/CMakeLists.txt.
# Paths go through CMAKE_CURRENT_LIST_DIR so any folder may include this file.
if(NOT TARGET zelvor_paint_qt)
  add_library(zelvor_paint_qt
              ${CMAKE_CURRENT_LIST_DIR}/PaintContext.h
              ${CMAKE_CURRENT_LIST_DIR}/QtPaintContext.h
              ${CMAKE_CURRENT_LIST_DIR}/QtPaintContext.cpp
              ${CMAKE_CURRENT_LIST_DIR}/WidgetText.h
              ${CMAKE_CURRENT_LIST_DIR}/WidgetText.cpp)
  target_include_directories(zelvor_paint_qt PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(zelvor_paint_qt PUBLIC Qt6::Gui zelvor_text)
  zelvor_defaults(zelvor_paint_qt)
endif()
