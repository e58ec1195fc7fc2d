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
  X(fastestStreamTrying, "Trying %1 of %2 sources", "Đang thử nguồn %1 trong tổng số %2", "正在测试第 %1 / %2 个来源")
// clang-format on
