# Web places the program knows. They point at the reserved documentation domain; a distributor
# sets these cache variables to real hosts.
set(QV_PRESET_ASAHI_BASE "http://asahi.example.jp/qv" CACHE STRING "Host and directory of the ASAHI presets")
set(QV_PRESET_HIHO_BASE "http://hiho.example.jp/qv" CACHE STRING "Host and directory of the Hi-HO presets")
set(QV_PRESET_DTI_BASE1 "http://dti.example.jp/qv1" CACHE STRING "Host and first directory of the DTI presets")
set(QV_PRESET_DTI_BASE2 "http://dti.example.jp/qv2" CACHE STRING "Host and second directory of the DTI presets")
set(QV_RESULTS_SITE_BASE "http://speed.example.jp/" CACHE STRING "Root URL of the results database, ending in /")
set(QV_MAKER_HOME "http://www.example.jp/sorvanti/" CACHE STRING "Maker's home page folder URL, ending in /")
set(QV_DOWNLOAD_PAGE "http://www.example.jp/sorvanti/download.htm" CACHE STRING "Download page URL")
configure_file(${PROJECT_SOURCE_DIR}/cmake/sites.h.in ${PROJECT_BINARY_DIR}/generated/sites.h @ONLY)
