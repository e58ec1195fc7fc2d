#pragma once
// Every text the application shows, in English, Vietnamese and Chinese (simplified). One row per key:
// X(key, english, vietnamese, chinese). A text with inserted values marks each value as %1, %2 … in the
// order the accessor takes them; a translation may move a value but must keep every one of them.
// Screens that add texts add rows here; the table test checks every row in all three languages.

// clang-format off
#define TAVRO_TEXTS(X) \
  X(splashTagline, "Cinematic Streaming", "Trải nghiệm phát trực tuyến điện ảnh", "影院级流媒体体验") \
  X(themeNameClassic, "Classic", "Cổ điển", "经典") \
  X(themeNameCinemaProgram, "Cinema Program", "Tạp chí Điện ảnh", "影院剧目") \
  X(themeNameBroadcastDeck, "Broadcast Deck", "Bảng phát sóng", "广播控制台") \
  X(themeNameAmbientStage, "Ambient Stage", "Sân khấu Ánh sáng", "光影舞台") \
  X(themeNameKineticHub, "Kinetic Hub", "Trung tâm Năng động", "动感中心") \
  X(themeTaglineClassic, "Original cinema dark & red", "Phong cách rạp chiếu nguyên bản", "经典深色影院风格") \
  X(themeTaglineCinemaProgram, "Warm editorial print & serif", "Phong cách biên tập ấm áp", "温暖杂志排版风格") \
  X(themeTaglineBroadcastDeck, "Tactile hardware & split monitor", "Thiết kế phần cứng & chia đôi màn hình", "精密硬件与分屏预览") \
  X(themeTaglineAmbientStage, "Frameless art & dynamic glow", "Nghệ thuật tràn viền & ánh sáng động", "无框海报与动态氛围光") \
  X(themeTaglineKineticHub, "Format-native Bento & Tavro Cobalt", "Bento đa định dạng & xanh Cobalt", "多格式卡片与钴蓝主题") \
  X(navHome, "Home", "Trang chủ", "首页") \
  X(navCatalog, "Catalog", "Danh mục", "片库") \
  X(navLive, "Live", "Trực tiếp", "直播") \
  X(navLibrary, "Library", "Thư viện", "片单") \
  X(navSearch, "Search", "Tìm kiếm", "搜索") \
  X(navSettings, "Settings", "Cài đặt", "设置") \
  X(navMovies, "Movies", "Phim", "电影") \
  X(navTvShows, "TV Shows", "Chương trình TV", "剧集") \
  X(navAnime, "Anime", "Anime", "动漫") \
  X(navAsianDrama, "Asian Drama", "Phim châu Á", "亚洲剧") \
  X(navSports, "Sports", "Thể thao", "体育赛事") \
  X(navLiveTv, "Live TV", "Truyền hình trực tiếp", "电视直播") \
  X(navMyList, "My List", "Danh sách của tôi", "我的收藏") \
  X(navHistory, "History", "Lịch sử", "观看记录") \
  X(exitTitle, "Leaving TavroTV?", "Thoát khỏi TavroTV?", "确定要退出 TavroTV 吗？") \
  X(exitSubtitle, "Your watchlist and playback progress are saved automatically.", "Danh sách xem và tiến độ phát của bạn đã được tự động lưu.", "您的片单和观看进度已自动保存。") \
  X(exitKeepWatching, "Keep Watching", "Tiếp tục xem", "继续观看") \
  X(exitExitApp, "Exit App", "Thoát ứng dụng", "退出应用") \
  X(exitTvHint, "D-Pad: ←/→ Select • OK Confirm • Back Stay", "D-Pad: ←/→ Chọn • OK Xác nhận • Quay lại Ở lại", "方向键：←/→ 选择 • 确定键确认 • 返回键取消") \
  X(shellComingSoon, "Coming soon", "Sắp ra mắt", "即将推出") \
  X(shellComingSoonHint, "This space is being prepared for your next session.", "Khu vực này đang được chuẩn bị cho lần xem tiếp theo.", "此页面正在准备中，敬请期待。") \
  X(fastestStreamTrying, "Trying %1 of %2 sources", "Đang thử nguồn %1 trong tổng số %2", "正在测试第 %1 / %2 个来源")
// clang-format on
