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
  X(commonRetry, "Retry", "Thử lại", "重试") \
  X(commonBack, "Back", "Quay lại", "返回") \
  X(playerNoStreamsAvailable, "No streams available", "Không có luồng phát khả dụng", "暂无可播源") \
  X(playerVideoPlaybackFailed, "Video playback failed. Try again.", "Phát lại thất bại. Vui lòng thử lại.", "视频播放失败，请重试。") \
  X(playerFallbackNextSource, "Fallback to next source...", "Đang chuyển sang nguồn tiếp theo...", "正在切换到下一个来源...") \
  X(playerFailedToResolveStream, "Failed to resolve stream", "Không thể phân giải luồng phát", "解析流失败") \
  X(playerLiveBadge, "LIVE", "TRỰC TIẾP", "直播中") \
  X(playerHudPlay, "Play", "Phát", "播放") \
  X(playerHudServerPrefix, "Server: %1", "Máy chủ: %1", "服务器：%1") \
  X(playerHudSourcePrefix, "Source: %1", "Nguồn: %1", "来源：%1") \
  X(playerHudNextEpisode, "Next Ep", "Tập tiếp", "下一集") \
  X(playerDefaultSourceLabel, "Default", "Mặc định", "默认") \
  X(playerNoPlaybackSources, "No playback sources available. Please try again later.", "Không có nguồn phát nào khả dụng. Vui lòng thử lại sau.", "暂无可用播放源，请稍后重试。") \
  X(playerPlaybackFailedRetry, "Playback failed. Tap Retry to reconnect.", "Không thể phát nội dung. Nhấn Thử lại để kết nối lại.", "播放失败，点击重试重新连接。") \
  X(playerReselectingFastest, "Re-selecting the fastest server...", "Đang chọn lại máy chủ nhanh nhất...", "正在重新选择最快服务器...") \
  X(playerSlowConnection, "Slow connection - playing the best available stream", "Kết nối chậm - đang phát luồng khả dụng tốt nhất", "网络较慢 — 正在播放当前可用的最佳流") \
  X(playerSwitchedTo, "Switched to %1", "Đã chuyển sang %1", "已切换至 %1") \
  X(playerQualitySetTo, "Quality set to %1p", "Đã chuyển chất lượng sang %1p", "已切换至 %1p 画质") \
  X(playerAudioSwitchedTo, "Audio switched to %1", "Đã chuyển âm thanh sang %1", "音轨已切换至 %1") \
  X(playerHudSelectSource, "Select Source", "Chọn nguồn", "选择片源") \
  X(playerHudAudioPrefix, "Audio:", "Âm thanh:", "音频：") \
  X(playerHudEpisodes, "Episodes (%1)", "Các tập (%1)", "剧集（%1）") \
  X(playerHudHint, "D-Pad: ←/→ Category • ↑/↓ Select • OK Apply • Back Close", "D-Pad: ←/→ Danh mục • ↑/↓ Chọn • OK Áp dụng • Quay lại Đóng", "方向键: ←/→ 切换分类 • ↑/↓ 选择 • OK 应用 • 返回 关闭") \
  X(playerOverlayCancel, "Cancel", "Hủy", "取消") \
  X(playerHudSelectServer, "Select Server", "Chọn máy chủ", "选择服务器") \
  X(playerHudAvailable, "%1 available", "%1 mục khả dụng", "%1 个可用") \
  X(playerHudTracks, "%1 tracks", "%1 rãnh phụ đề", "%1 条轨道") \
  X(playerHudTracksOne, "%1 track", "%1 rãnh phụ đề", "%1 条轨道") \
  X(playerSwitchedToDub, "Switched to Dubbed (DUB)", "Đã chuyển sang bản lồng tiếng (DUB)", "已切换为配音 (DUB)") \
  X(playerSwitchedToSub, "Switched to Subtitled (SUB)", "Đã chuyển sang bản phụ đề (SUB)", "已切换为原声字幕 (SUB)") \
  X(playerLoadingVideo, "Loading video...", "Đang tải video...", "视频加载中...") \
  X(playerRetry, "Retry", "Thử lại", "重试") \
  X(playerHudSubtitles, "Subtitles", "Phụ đề", "字幕") \
  X(playerHudQuality, "Quality", "Chất lượng", "画质") \
  X(playerHudAudio, "Audio", "Âm thanh", "音轨") \
  X(playerHudSub, "SUB", "SUB", "字幕") \
  X(playerHudDub, "DUB", "DUB", "配音") \
  X(playerPickerOff, "Off", "Tắt", "关闭") \
  X(playerPickerAllLanguages, "All Languages", "Tất cả ngôn ngữ", "所有语言") \
  X(playerPickerAuto, "AUTO", "TỰ ĐỘNG", "自动") \
  X(playerPickerFastest, "Fastest (Auto-detected)", "Nhanh nhất (tự động phát hiện)", "最快源（自动测速）") \
  X(playerPickerEpisode, "Episode %1", "Tập %1", "第 %1 集") \
  X(playerPickerPlaying, "PLAYING", "ĐANG PHÁT", "播放中") \
  X(playerSubtitleDelay, "Subtitle delay", "Độ trễ phụ đề", "字幕延迟") \
  X(touchPlayerTabServers, "Servers", "Máy chủ", "服务器") \
  X(touchPlayerTabEpisodes, "Episodes", "Các tập", "剧集") \
  X(touchPlayerCloseSheet, "Close", "Đóng", "关闭") \
  X(touchPlayerSearchLanguageHint, "Search language...", "Tìm kiếm ngôn ngữ...", "搜索语言...") \
  X(touchPlayerSubtitlesEarlier, "Subtitles earlier (-0.5s)", "Phụ đề sớm hơn (-0,5 giây)", "字幕提前 0.5 秒") \
  X(touchPlayerSubtitlesLater, "Subtitles later (+0.5s)", "Phụ đề muộn hơn (+0,5 giây)", "字幕延后 0.5 秒") \
  X(touchPlayerResetSubtitleDelay, "Reset subtitle delay", "Đặt lại độ trễ phụ đề", "重置字幕延迟") \
  X(standInDetail, "The title page arrives in a coming update.", "Trang chi tiết sẽ có trong bản cập nhật tới.", "详情页将在后续更新中推出。") \
  X(standInSports, "The sports page arrives in a coming update.", "Trang thể thao sẽ có trong bản cập nhật tới.", "体育页面将在后续更新中推出。") \
  X(standInPlayer, "Playback arrives in a coming update.", "Tính năng phát sẽ có trong bản cập nhật tới.", "播放功能将在后续更新中推出。") \
  X(browseResetFilters, "Reset Filters", "Đặt lại bộ lọc", "重置筛选") \
  X(browseSchedule, "Schedule", "Lịch chiếu", "播出安排") \
  X(browseCatalog, "Catalog", "Danh mục", "目录") \
  X(browseAiringThisWeek, "Airing This Week", "Phát sóng tuần này", "本周放送") \
  X(browseSeason, "Season", "Mùa", "季度") \
  X(browseFormat, "Format", "Định dạng", "格式") \
  X(browseAll, "All", "Tất cả", "全部") \
  X(browseSeasonWinter, "Winter", "Mùa đông", "冬季") \
  X(browseSeasonSpring, "Spring", "Mùa xuân", "春季") \
  X(browseSeasonSummer, "Summer", "Mùa hè", "夏季") \
  X(browseSeasonFall, "Fall", "Mùa thu", "秋季") \
  X(browseFormatTv, "TV", "TV", "TV") \
  X(browseFormatMovie, "Movie", "Phim lẻ", "剧场版") \
  X(browseFormatOva, "OVA", "OVA", "OVA") \
  X(browseFormatOna, "ONA", "ONA", "ONA") \
  X(browseFormatSpecial, "Special", "Đặc biệt", "特别篇") \
  X(browseSortBy, "Sort By", "Sắp xếp theo", "排序方式") \
  X(browseTrending, "Trending", "Thịnh hành", "热门") \
  X(browseNoTitles, "No titles match your selected filters.", "Không có nội dung nào phù hợp với bộ lọc đã chọn.", "没有符合所选筛选条件的作品。") \
  X(browseCancel, "Cancel", "Hủy", "取消") \
  X(searchHintMoviesAndTv, "Search movies and TV shows...", "Tìm kiếm phim và chương trình TV...", "搜索电影和剧集...") \
  X(searchHintAnime, "Search anime...", "Tìm kiếm anime...", "搜索动漫...") \
  X(searchClear, "Clear", "Xóa", "清除") \
  X(searchScopeMoviesAndTv, "Movies + TV", "Phim + TV", "电影 + 剧集") \
  X(searchScopeAnime, "Anime", "Anime", "动漫") \
  X(searchNoResults, "No results for \"%1\"", "Không có kết quả cho \"%1\"", "未找到 \"%1\" 的结果") \
  X(searchPromptMoviesAndTv, "Search for movies and TV shows", "Tìm kiếm phim và chương trình TV", "搜索电影和剧集") \
  X(searchPromptAnime, "Search for anime", "Tìm kiếm anime", "搜索动漫") \
  X(searchTryHint, "Try “Naruto” or “Avengers”", "Thử “Naruto” hoặc “Avengers”", "试试“火影忍者”或“复仇者联盟”") \
  X(libraryTitleCountOne, "%1 Title", "%1 nội dung", "%1 部作品") \
  X(libraryTitleCountOther, "%1 Titles", "%1 nội dung", "%1 部作品") \
  X(libraryWatchedCount, "%1 Watched", "%1 nội dung đã xem", "%1 部已观看") \
  X(libraryClear, "Clear", "Xóa", "清空") \
  X(libraryMyListEmpty, "Your list is empty. Add movies and shows from detail pages.", "Danh sách của bạn đang trống. Hãy thêm phim và chương trình từ trang chi tiết.", "暂无收藏内容，去详情页添加喜欢的电影或剧集吧。") \
  X(libraryHistoryEmpty, "No watch history yet. Start watching something!", "Chưa có lịch sử xem. Hãy bắt đầu xem nội dung nào đó!", "暂无观看历史，快去挑选感兴趣的内容播放吧！") \
  X(homeTrendingNow, "Trending Now", "Đang thịnh hành", "当前热门") \
  X(homePopularMovies, "Popular Movies", "Phim phổ biến", "热门电影") \
  X(homeTopRated, "Top Rated", "Được đánh giá cao", "高分榜单") \
  X(homePopularTv, "Popular TV Shows", "Chương trình TV phổ biến", "热门剧集") \
  X(homeActionMovies, "Action & Adventure", "Hành động & Phiêu lưu", "动作与冒险") \
  X(homeSciFiMovies, "Sci-Fi & Cyberpunk", "Khoa học viễn tưởng & Cyberpunk", "科幻与赛博朋克") \
  X(homeComedyMovies, "Laugh-Out-Loud Comedies", "Phim hài vui nhộn", "爆笑喜剧") \
  X(homeTopAnime, "Top Anime Series", "Loạt anime hàng đầu", "热门动漫剧集") \
  X(homeAsianDrama, "Asian Drama", "Phim châu Á", "亚洲剧") \
  X(homeTop10Today, "Top 10 Today", "Top 10 hôm nay", "今日十大热门") \
  X(homeContinueWatching, "Continue Watching", "Tiếp tục xem", "继续观看") \
  X(homeAnilistWatching, "AniList · Watching", "AniList · Đang xem", "AniList · 在看") \
  X(homeFailedToLoadTitles, "Failed to load titles", "Không thể tải các tựa phim", "加载标题失败") \
  X(homeNoStreams, "No streams available", "Không có luồng phát khả dụng", "暂无可播源") \
  X(stageWatch, "Watch", "Xem", "观看") \
  X(stageViewDetails, "View Details", "Xem chi tiết", "查看详情") \
  X(stageFeaturedScreening, "Featured Screening", "Suất chiếu nổi bật", "精选放映") \
  X(stageOnAirNow, "On Air Now", "Đang phát trực tiếp", "正在直播") \
  X(stageLive, "LIVE", "TRỰC TIẾP", "直播中") \
  X(stageResume, "RESUME", "XEM TIẾP", "继续观看") \
  X(stageWatchLive, "Watch Live", "Xem trực tiếp", "观看直播") \
  X(stageNoOverview, "No overview available.", "Không có tóm tắt nội dung.", "暂无简介。") \
  X(stageStreamCountOne, "%1 stream", "%1 luồng phát", "%1 个线路") \
  X(stageStreamCountOther, "%1 streams", "%1 luồng phát", "%1 个线路") \
  X(stageLiveTvDial, "Live TV Dial", "Kênh TV gần đây", "最近电视频道") \
  X(stageNoTitles, "No titles found", "Không tìm thấy tựa phim", "未找到标题") \
  X(stageJumpBackIn, "Jump Back In", "Xem tiếp nhanh", "继续观看") \
  X(billboardSeries, "SERIES", "PHIM BỘ", "剧集") \
  X(billboardFilm, "FILM", "PHIM LẺ", "电影") \
  X(billboardPlay, "Play", "Phát", "播放") \
  X(billboardMyList, "My List", "Danh sách của tôi", "加入收藏") \
  X(billboardInMyList, "In My List", "Đã có trong danh sách", "已在收藏") \
  X(billboardMoreInfo, "More Info", "Thông tin chi tiết", "详情") \
  X(billboardRatingLabel, "Rating: %1 out of 10", "Được đánh giá %1 trên 10", "评分 %1，满分 10 分") \
  X(exitTitle, "Leaving TavroTV?", "Thoát khỏi TavroTV?", "确定要退出 TavroTV 吗？") \
  X(exitSubtitle, "Your watchlist and playback progress are saved automatically.", "Danh sách xem và tiến độ phát của bạn đã được tự động lưu.", "您的片单和观看进度已自动保存。") \
  X(exitKeepWatching, "Keep Watching", "Tiếp tục xem", "继续观看") \
  X(exitExitApp, "Exit App", "Thoát ứng dụng", "退出应用") \
  X(exitTvHint, "D-Pad: ←/→ Select • OK Confirm • Back Stay", "D-Pad: ←/→ Chọn • OK Xác nhận • Quay lại Ở lại", "方向键：←/→ 选择 • 确定键确认 • 返回键取消") \
  X(shellComingSoon, "Coming soon", "Sắp ra mắt", "即将推出") \
  X(shellComingSoonHint, "This space is being prepared for your next session.", "Khu vực này đang được chuẩn bị cho lần xem tiếp theo.", "此页面正在准备中，敬请期待。") \
  X(themePromptTitle, "Pick a Look for TavroTV", "Chọn giao diện cho TavroTV", "为 TavroTV 选择主题") \
  X(themePromptSubtitle, "You can switch themes or brightness anytime in Settings.", "Bạn có thể đổi giao diện bất kỳ lúc nào trong Cài đặt.", "您可以随时在设置中切换主题或明暗模式。") \
  X(themePromptKeepClassic, "Keep Classic", "Giữ Cổ điển", "保持经典") \
  X(themePromptUseSelected, "Use Selected Theme", "Áp dụng giao diện", "应用所选主题") \
  X(animeFormatMovie, "Movie", "Phim lẻ", "剧场版") \
  X(animeFormatSpecial, "Special", "Đặc biệt", "特别篇") \
  X(animeSeasonWinter, "Winter", "Mùa đông", "冬季") \
  X(animeSeasonSpring, "Spring", "Mùa xuân", "春季") \
  X(animeSeasonSummer, "Summer", "Mùa hè", "夏季") \
  X(animeSeasonFall, "Fall", "Mùa thu", "秋季") \
  X(animeRelationPrequel, "Prequel", "Tiền truyện", "前传") \
  X(animeRelationSequel, "Sequel", "Hậu truyện", "续篇") \
  X(animeRelationSideStory, "Side Story", "Câu chuyện phụ", "外传") \
  X(animeRelationSummary, "Summary", "Tóm tắt", "总集篇") \
  X(animeRelationParent, "Parent", "Bản gốc", "本体") \
  X(animeRelationSpinOff, "Spin-off", "Ngoại truyện", "衍生作品") \
  X(animeRelationAdaptation, "Adaptation", "Chuyển thể", "原作") \
  X(animeRelationAlternative, "Alternative", "Phiên bản khác", "其他版本") \
  X(animeRelationCharacter, "Character", "Nhân vật", "角色篇") \
  X(animeRelationContains, "Contains", "Bao gồm", "包含") \
  X(animeRelationMainStory, "Main Story", "Cốt truyện chính", "主线故事") \
  X(animeRelationRelated, "Related", "Liên quan", "相关") \
  X(detailFailedToLoad, "Failed to load details:\n%1", "Không thể tải chi tiết:\n%1", "加载详情失败：\n%1") \
  X(detailGoBack, "Go Back", "Quay lại", "返回") \
  X(detailRatingLabel, "Rating: %1 out of 10", "Được đánh giá %1 trên 10", "评分 %1，满分 10 分") \
  X(detailSeasonCountOne, "%1 Season", "%1 mùa", "%1 季") \
  X(detailSeasonCountOther, "%1 Seasons", "%1 mùa", "%1 季") \
  X(detailAiringIn, "Ep %1 in %2", "Tập %1 sau %2", "%2后播出第 %1 集") \
  X(detailSynopsis, "Synopsis", "Tóm tắt", "简介") \
  X(detailNoSynopsis, "No synopsis available.", "Không có tóm tắt.", "暂无简介。") \
  X(detailStarring, "Starring", "Diễn viên chính", "主演") \
  X(detailGenres, "Genres", "Thể loại", "类型") \
  X(detailPlayMovie, "Play Movie", "Phát phim", "播放电影") \
  X(detailPlayTrailer, "Play Trailer", "Phát đoạn giới thiệu", "播放预告片") \
  X(trailerBack, "Back", "Quay lại", "返回") \
  X(trailerKeyboardHint, "OK play/pause · ←/→ seek · Back exit", "OK để phát/tạm dừng · ←/→ để tua · Quay lại để thoát", "确定键播放/暂停 · ←/→ 快退/快进 · 返回键退出") \
  X(detailInMyList, "In My List", "Đã có trong danh sách", "已在收藏") \
  X(detailAddToMyList, "Add to My List", "Thêm vào danh sách của tôi", "加入收藏") \
  X(detailPlayFirstEpisode, "Play S1E1", "Phát S1E1", "播放 S1E1") \
  X(detailContinueSeasonEpisode, "Continue S%1E%2", "Xem tiếp S%1E%2", "继续观看 S%1E%2") \
  X(detailPlayEpisodeOne, "Play Episode 1", "Phát tập 1", "播放第 1 集") \
  X(detailContinueEpisode, "Continue Episode %1", "Xem tiếp tập %1", "继续观看第 %1 集") \
  X(detailSource, "Source: %1", "Nguồn: %1", "来源：%1") \
  X(detailAudio, "Audio:", "Âm thanh:", "音频：") \
  X(detailAudioSub, "SUB", "SUB", "字幕") \
  X(detailAudioDub, "DUB", "DUB", "配音") \
  X(detailConnectAnilist, "Connect AniList", "Kết nối AniList", "连接 AniList") \
  X(detailCastCrew, "Cast & Crew", "Diễn viên & đoàn làm phim", "演职人员") \
  X(detailRelatedAnime, "Related Anime", "Anime liên quan", "相关动画") \
  X(detailCharacters, "Characters & Voice Actors", "Nhân vật & Lồng tiếng", "角色与配音") \
  X(detailMoreLikeThis, "More Like This", "Nội dung tương tự", "类似推荐") \
  X(detailNoPlaybackSources, "No playback sources available. Please try again later.", "Không có nguồn phát nào khả dụng. Vui lòng thử lại sau.", "暂无可用播放源，请稍后重试。") \
  X(seasonsTitle, "Seasons & Episodes", "Các mùa và tập", "选集与季数") \
  X(seasonsEpisodes, "Episodes", "Các tập", "剧集") \
  X(seasonsAllSeasons, "All Seasons (%1)", "Tất cả các mùa (%1)", "全部季（%1）") \
  X(seasonsSeasonNumber, "Season %1", "Mùa %1", "第 %1 季") \
  X(seasonsTabEpisodeCount, "(%1 eps)", "(%1 tập)", "(%1 集)") \
  X(seasonsEpisodeCount, "%1 eps", "%1 tập", "%1 集") \
  X(seasonsLoadFailed, "Could not load episodes: %1", "Không thể tải các tập: %1", "剧集加载失败：%1") \
  X(seasonsNoEpisodes, "No episode data available for this season.", "Không có dữ liệu tập cho mùa này.", "本季暂无剧集数据。") \
  X(seasonsJumpToEp, "Jump to Ep", "Chuyển đến tập", "跳转集数") \
  X(seasonsWatched, "Watched", "Đã xem", "已看") \
  X(seasonsNoOverview, "No overview available.", "Không có tóm tắt nội dung.", "暂无简介。") \
  X(seasonsJumpTitle, "Jump to Episode", "Chuyển đến tập", "跳转到剧集") \
  X(seasonsJumpTarget, "Episode %1 of %2", "Tập %1 trong tổng số %2", "第 %1 集，共 %2 集") \
  X(seasonsCancel, "Cancel", "Hủy", "取消") \
  X(seasonsGo, "Go", "Chuyển", "跳转") \
  X(seasonsSelectSeason, "Select Season (%1 Total)", "Chọn mùa (tổng cộng %1)", "选择季（共 %1 季）") \
  X(personNotFound, "Person not found", "Không tìm thấy thông tin cá nhân", "未找到人物") \
  X(personBack, "Back", "Quay lại", "返回") \
  X(personBorn, "Born %1", "Sinh ngày %1", "出生于 %1") \
  X(personFilmography, "Filmography", "Danh sách phim", "作品列表") \
  X(personTitleCountOne, "%1 Title", "%1 nội dung", "%1 部作品") \
  X(personTitleCountOther, "%1 Titles", "%1 nội dung", "%1 部作品") \
  X(personNoCredits, "No credits found.", "Không tìm thấy thông tin diễn viên và đoàn làm phim.", "未找到演职员信息。") \
  X(personSortDefault, "Default", "Mặc định", "默认") \
  X(personSortNewest, "Newest", "Mới nhất", "最新") \
  X(personSortOldest, "Oldest", "Cũ nhất", "最旧") \
  X(personSortRating, "Rating", "Đánh giá", "评分") \
  X(personSortTitle, "A-Z", "A đến Z", "A-Z") \
  X(settingsTitle, "Settings", "Cài đặt", "设置") \
  X(settingsSectionAccountSync, "Account & Sync", "Tài khoản & đồng bộ", "账号与同步") \
  X(settingsSectionAppearance, "Appearance", "Giao diện", "外观设置") \
  X(settingsSectionPlayback, "Playback & Integration", "Phát lại & tích hợp", "播放与拓展设置") \
  X(settingsSectionUpdates, "Updates", "Cập nhật", "版本更新") \
  X(settingsSectionCommunity, "Community & Share", "Cộng đồng & Chia sẻ", "社区与分享") \
  X(settingsGuestTitle, "Guest", "Khách", "访客模式") \
  X(settingsGuestDescription, "Data stored locally only. Sign in to sync across TV, mobile, and web.", "Dữ liệu chỉ được lưu cục bộ. Đăng nhập để đồng bộ giữa TV, thiết bị di động và web.", "数据仅保存在本地。登录即可同步到电视、手机和网页端。") \
  X(settingsSignIn, "Sign In", "Đăng nhập", "登录") \
  X(settingsNotSyncedYet, "Not synced yet", "Chưa từng đồng bộ", "尚未同步") \
  X(settingsLastSynced, "Last synced: %1", "Đồng bộ lần cuối: %1", "上次同步：%1") \
  X(settingsSyncing, "Syncing...", "Đang đồng bộ...", "同步中...") \
  X(settingsSyncNow, "Sync Now", "Đồng bộ ngay", "立即同步") \
  X(settingsSignOut, "Sign Out", "Đăng xuất", "退出登录") \
  X(settingsAnilistDescription, "Sync your watch lists and progress across devices.", "Đồng bộ danh sách và tiến độ xem giữa các thiết bị.", "跨设备同步你的观看列表和进度。") \
  X(settingsConnectAnilist, "Connect AniList", "Kết nối AniList", "连接 AniList") \
  X(settingsAnilistConnectedAs, "Connected as %1", "Đã kết nối với %1", "已连接：%1") \
  X(settingsSyncAnilist, "Sync AniList", "Đồng bộ AniList", "同步 AniList") \
  X(settingsDisconnect, "Disconnect", "Ngắt kết nối", "断开连接") \
  X(settingsAutoScrobble, "Auto-scrobble AniList progress", "Tự động đồng bộ tiến độ AniList", "自动同步 AniList 观看进度") \
  X(settingsOn, "ON", "BẬT", "开") \
  X(settingsOff, "OFF", "TẮT", "关") \
  X(settingsTheme, "Theme", "Giao diện", "主题风格") \
  X(settingsThemeDescription, "Choose the look and layout for this device", "Chọn giao diện và bố cục cho thiết bị này", "为此设备选择外观和布局") \
  X(settingsNavLayout, "Navigation Layout", "Bố cục điều hướng", "导航布局") \
  X(settingsNavLayoutDescription, "Follow the active theme or force compact/expanded tabs", "Theo giao diện hiện tại hoặc chọn gọn/mở rộng", "跟随当前主题或强制精简/展开导航") \
  X(settingsNavLayoutAuto, "Auto", "Tự động", "自动") \
  X(settingsNavLayoutCompact, "Compact", "Gọn", "精简") \
  X(settingsNavLayoutExpanded, "Expanded", "Mở rộng", "展开") \
  X(settingsDarkMode, "Dark Mode", "Chế độ tối", "深色模式") \
  X(settingsDarkModeDescription, "Toggle between dark and light themes", "Chuyển đổi giữa giao diện tối và sáng", "切换深色或浅色主题界面") \
  X(settingsDark, "DARK", "TỐI", "深色") \
  X(settingsLight, "LIGHT", "SÁNG", "浅色") \
  X(settingsLanguage, "Language / 语言", "Ngôn ngữ", "语言 / Language") \
  X(settingsLanguageDescription, "Choose display and content language", "Chọn ngôn ngữ hiển thị và nội dung", "选择界面显示及影视详情语言") \
  X(settingsSubtitles, "Subtitles", "Phụ đề", "字幕显示") \
  X(settingsSubtitlesDescription, "Enable subtitle tracks by default", "Bật phụ đề theo mặc định", "默认开启字幕显示") \
  X(settingsAutoNext, "Auto-Play Next Episode", "Tự động phát tập tiếp theo", "自动播放下一集") \
  X(settingsAutoNextDescription, "Automatically play the next episode when finished", "Tự động phát tập tiếp theo khi tập hiện tại kết thúc", "剧集播放完毕后自动连播下一集") \
  X(settingsAniSkip, "AniSkip (Anime)", "AniSkip cho anime", "AniSkip 动漫片头片尾") \
  X(settingsAniSkipDescription, "Skip anime opening and ending sequences automatically", "Tự động bỏ qua phần mở đầu và kết thúc của anime", "自动跳过动漫 OP 和 ED") \
  X(settingsIntroDb, "IntroDB (Movies & TV)", "IntroDB (phim và chương trình TV)", "IntroDB 影视片头") \
  X(settingsIntroDbDescription, "Skip TV and movie intros automatically", "Tự động bỏ qua phần mở đầu của chương trình TV và phim", "自动跳过电影和电视剧片头") \
  X(settingsPreferredServer, "Preferred Server", "Máy chủ ưu tiên", "首选视频源") \
  X(settingsPreferredServerCurrent, "Current preferred Dezo server: %1. Press to reset to auto.", "Máy chủ Dezo ưu tiên hiện tại: %1. Nhấn để đặt lại về chế độ tự động.", "当前首选 Dezo 服务器：%1。点按可重置为自动选择。") \
  X(settingsPreferredServerAuto, "Auto-detecting fastest server on each playback.", "Tự động phát hiện máy chủ nhanh nhất cho mỗi lần phát.", "每次播放时自动检测最快的服务器。") \
  X(settingsAuto, "AUTO", "TỰ ĐỘNG", "自动") \
  X(settingsPreferredQuality, "Preferred Video Quality", "Chất lượng video ưu tiên", "首选画质") \
  X(settingsPreferredQualityDescription, "Prefer this resolution when a smooth stream is available", "Ưu tiên độ phân giải này khi có luồng phát mượt", "有流畅的流媒体时优先使用该分辨率") \
  X(settingsAutoSelectFastest, "Auto-Select Fastest Stream", "Tự động chọn luồng phát nhanh nhất", "自动选择最快服务器") \
  X(settingsAutoSelectFastestDescription, "Test available streams and play the smoothest one", "Kiểm tra các luồng phát khả dụng và phát luồng mượt nhất", "测试可用流媒体并播放最流畅的一个") \
  X(settingsSelectionSpeed, "Selection Speed", "Tốc độ chọn luồng phát", "选择速度") \
  X(settingsSelectionSpeedDescription, "How long the fastest-server check may run", "Thời gian tối đa để kiểm tra luồng phát nhanh nhất", "最快服务器检测的最长耗时") \
  X(settingsSpeedFast, "Fast", "Nhanh", "快速") \
  X(settingsSpeedBalanced, "Balanced", "Cân bằng", "均衡") \
  X(settingsSpeedThorough, "Thorough", "Kỹ", "彻底") \
  X(settingsAnimeAudio, "Preferred Anime Audio", "Âm thanh anime ưu tiên", "首选动漫配音") \
  X(settingsAnimeAudioDescription, "Default audio track for anime playback (Subtitled or Dubbed)", "Âm thanh mặc định khi phát anime (phụ đề hoặc lồng tiếng)", "动漫播放的默认音轨（原声字幕或配音）") \
  X(settingsAnimeAudioDub, "Dub", "Lồng tiếng", "配音") \
  X(settingsAnimeAudioSub, "Sub", "Phụ đề", "原声字幕") \
  X(settingsCurrentVersion, "Current Version", "Phiên bản hiện tại", "当前版本") \
  X(settingsLoading, "Loading...", "Đang tải...", "加载中...") \
  X(settingsAutoCheckUpdates, "Auto-Check for Updates", "Tự động kiểm tra cập nhật", "自动检查更新") \
  X(settingsAutoCheckUpdatesDescription, "Automatically check for new versions on startup", "Tự động kiểm tra phiên bản mới khi khởi động", "应用启动时自动检测新版本") \
  X(settingsCheckForUpdates, "Check for Updates", "Kiểm tra cập nhật", "检查更新") \
  X(settingsCheckingForUpdates, "Checking for updates...", "Đang kiểm tra cập nhật...", "正在检查更新...") \
  X(settingsCheckForUpdatesDescription, "Check %1 for newer versions and changelog.", "Kiểm tra phiên bản mới và nhật ký thay đổi tại %1.", "检查 %1 上的新版本和更新日志。") \
  X(settingsUpToDate, "TavroTV is up to date", "Bạn đang dùng phiên bản TavroTV mới nhất", "TavroTV 已是最新版本") \
  X(settingsUpdateCheckFailed, "Update check failed", "Không thể kiểm tra cập nhật", "更新检查失败") \
  X(settingsShareApp, "Share TavroTV", "Chia sẻ TavroTV", "分享 TavroTV") \
  X(settingsShareAppDescription, "Show QR code and short link to install TavroTV on another TV, phone, or computer", "Hiển thị mã QR và liên kết ngắn để cài đặt TavroTV trên TV, điện thoại hoặc máy tính khác", "显示二维码和短链接，以便在其他电视、手机或电脑上安装 TavroTV") \
  X(settingsCommunity, "Community & Stream Feedback", "Cộng đồng & Báo lỗi nguồn phát", "社区与片源反馈") \
  X(settingsCommunityDescription, "Join Telegram or Discord to report broken streams, request features, and get updates", "Tham gia Telegram hoặc Discord để báo lỗi nguồn phát, yêu cầu tính năng và nhận cập nhật", "加入 Telegram 或 Discord 反馈失效片源、提交功能建议并获取更新") \
  X(settingsShareDialogTitle, "Share TavroTV with Friends", "Chia sẻ TavroTV với bạn bè", "与好友分享 TavroTV") \
  X(settingsShareDialogBody, "Scan with a phone camera to download TavroTV for Android TV, Mobile, macOS, or Windows.", "Quét bằng camera điện thoại để tải TavroTV cho Android TV, điện thoại, macOS hoặc Windows.", "使用手机相机扫码，下载适用于 Android TV、手机、macOS 或 Windows 的 TavroTV。") \
  X(settingsShortLinkLabel, "Android TV / Downloader short link", "Liên kết ngắn cho Android TV / Downloader", "Android TV / Downloader 短链接") \
  X(settingsCommunityDialogTitle, "Join the TavroTV Community", "Tham gia cộng đồng TavroTV", "加入 TavroTV 社区") \
  X(settingsCommunityDialogBody, "Broken streams are fixed over-the-air via our resolver CDN. Scan or open a channel below to report issues or chat with us.", "Nguồn phát lỗi được sửa trực tuyến qua CDN. Quét mã hoặc mở kênh bên dưới để báo lỗi hoặc trò chuyện.", "失效片源会通过解析器 CDN 在线热修复。扫码或打开下方频道即可反馈问题或交流。") \
  X(settingsCancel, "Cancel", "Hủy", "取消") \
  X(authCancel, "Cancel", "Hủy", "取消") \
  X(authTitle, "Sign in on your TV", "Đăng nhập trên TV", "在电视上登录") \
  X(authScanHeading, "Scan QR code with your phone", "Quét mã QR bằng điện thoại", "使用手机扫描二维码") \
  X(authAddressLine, "Or visit %1 on any device and enter code:", "Hoặc truy cập %1 trên bất kỳ thiết bị nào và nhập mã:", "或在任何设备上访问 %1 并输入验证码：") \
  X(authWaiting, "Waiting for authorization...", "Đang chờ ủy quyền...", "等待授权中...") \
  X(authCodeFailed, "Failed to generate sign-in code. Please check server connection.", "Không thể tạo mã đăng nhập. Vui lòng kiểm tra kết nối máy chủ.", "生成登录代码失败，请检查服务器连接。") \
  X(authRetry, "Retry", "Thử lại", "重试") \
  X(authEmailHeading, "Sign in with Email instead", "Đăng nhập bằng email", "使用邮箱密码登录") \
  X(authEmailLabel, "Email", "Địa chỉ email", "电子邮箱") \
  X(authPasswordLabel, "Password", "Mật khẩu", "密码") \
  X(authSignIn, "Sign In", "Đăng nhập", "登录") \
  X(authDeviceAuthorized, "TV device authorized successfully!", "Thiết bị TV đã được ủy quyền thành công!", "电视设备已成功授权！") \
  X(anilistConnect, "Connect AniList", "Kết nối AniList", "连接 AniList") \
  X(anilistLinkScanHeading, "Scan with your phone to connect AniList", "Quét mã bằng điện thoại để kết nối AniList", "用手机扫码连接 AniList") \
  X(anilistLinkCode, "Code: %1", "Mã: %1", "代码：%1") \
  X(anilistLinkWaiting, "Waiting for approval…", "Đang chờ phê duyệt…", "等待确认中…") \
  X(anilistLinkExpired, "Code expired — generating a new one", "Mã đã hết hạn — đang tạo mã mới", "代码已过期——正在生成新代码") \
  X(anilistLinkConnected, "AniList connected", "Đã kết nối AniList", "AniList 已连接") \
  X(anilistEntryTitle, "Edit AniList entry", "Sửa mục AniList", "编辑 AniList 条目") \
  X(anilistEntryProgress, "Progress", "Tiến độ", "进度") \
  X(anilistEntryScore, "Score", "Điểm", "评分") \
  X(anilistEntryRemove, "Remove from list", "Xóa khỏi danh sách", "从列表移除") \
  X(anilistEntrySave, "Save", "Lưu", "保存") \
  X(anilistLibraryConnectTitle, "Connect your AniList account", "Kết nối tài khoản AniList của bạn", "连接你的 AniList 账户") \
  X(anilistLibraryConnectText, "Sync your watch lists and progress across devices.", "Đồng bộ danh sách và tiến độ xem giữa các thiết bị.", "跨设备同步你的观看列表和进度。") \
  X(anilistLibraryCountOne, "%1 Title", "%1 nội dung", "%1 部作品") \
  X(anilistLibraryCountOther, "%1 Titles", "%1 nội dung", "%1 部作品") \
  X(anilistLibraryRefresh, "Refresh", "Làm mới", "刷新") \
  X(anilistLibraryProgress, "Ep %1 / %2", "Tập %1 / %2", "第 %1 / %2 集") \
  X(anilistLibraryScrobble, "+1 Ep", "+1 Tập", "+1 集") \
  X(anilistTitleAdd, "+ AniList", "+ AniList", "+ AniList") \
  X(updateDialogTitle, "Update Available", "Có bản cập nhật mới", "发现新版本") \
  X(updateDialogClose, "Close", "Đóng", "关闭") \
  X(updateDialogVersion, "Version %1", "Phiên bản %1", "版本 %1") \
  X(updateDialogSize, "Size: %1", "Kích thước: %1", "大小: %1") \
  X(updateDialogDefaultChangelog, "Performance improvements and bug fixes.", "Cải thiện hiệu năng và sửa lỗi.", "性能改进与问题修复。") \
  X(updateDialogSkip, "Skip This Version", "Bỏ qua phiên bản này", "跳过此版本") \
  X(updateDialogLater, "Later", "Để sau", "稍后") \
  X(updateDialogUpdateNow, "Update Now", "Cập nhật ngay", "立即更新") \
  X(updateDialogRetry, "Retry", "Thử lại", "重试") \
  X(updateDialogDownloading, "Downloading... %1%", "Đang tải xuống... %1%", "正在下载... %1%") \
  X(updateDialogVerifying, "Verifying package integrity...", "Đang xác minh tính toàn vẹn của gói...", "正在校验安装包完整性...") \
  X(updateDialogInstalling, "Installing update...", "Đang cài đặt bản cập nhật...", "正在启动更新安装...") \
  X(updateDialogNoPackage, "No download package available for %1.", "Không có gói tải xuống cho %1.", "暂无适用于 %1 的下载包。") \
  X(fastestStreamTrying, "Trying %1 of %2 sources", "Đang thử nguồn %1 trong tổng số %2", "正在测试第 %1 / %2 个来源") \
  X(fastestStreamHeadline, "Getting the fastest server...", "Đang tìm máy chủ nhanh nhất...", "正在获取最快的服务器...") \
  X(fastestStreamStageDiscovering, "Discovering servers...", "Đang tìm máy chủ...", "正在发现服务器...") \
  X(fastestStreamStageProbing, "Testing stream speeds...", "Đang kiểm tra tốc độ luồng phát...", "正在测试播放速度...") \
  X(fastestStreamStageVerifying, "Selecting best quality...", "Đang chọn chất lượng tốt nhất...", "正在选择最佳画质...") \
  X(fastestStreamStepDiscover, "Discover", "Tìm nguồn", "发现") \
  X(fastestStreamStepSpeedTest, "Speed Test", "Đo tốc độ", "测速") \
  X(fastestStreamStepVerify, "Verify", "Xác minh", "优选") \
  X(fastestStreamTarget, "%1p Target", "Mục tiêu %1p", "%1p 目标画质") \
  X(fastestStreamStatusQueued, "Queued", "Đang chờ", "等待中") \
  X(fastestStreamStatusTesting, "Testing", "Đang thử", "测速中") \
  X(fastestStreamStatusReady, "Ready", "Sẵn sàng", "可用") \
  X(fastestStreamStatusUnavailable, "Unavailable", "Không khả dụng", "不可用") \
  X(fastestStreamCancel, "Cancel", "Hủy", "取消") \
  X(sportsNoStreamsAvailable, "No streams available", "Không có luồng phát khả dụng", "暂无可播源") \
  X(liveTvTitle, "Live TV", "Truyền hình trực tiếp", "电视直播") \
  X(liveTvChannelsSuffix, " channels", " kênh", " 个频道") \
  X(liveRefresh, "Refresh", "Làm mới", "刷新") \
  X(liveTvSearchHint, "Search channels...", "Tìm kiếm kênh...", "搜索频道...") \
  X(liveAll, "All", "Tất cả", "全部") \
  X(liveTvNoChannels, "No channels found", "Không tìm thấy kênh", "未找到频道") \
  X(sportsTitle, "Sports", "Thể thao", "体育赛事") \
  X(sportsLiveOnly, "Live Only", "Chỉ trực tiếp", "仅看直播") \
  X(sportsNoEvents, "No sports events found.", "Không tìm thấy sự kiện thể thao.", "暂无赛事。") \
  X(sportsLiveBadge, "LIVE", "TRỰC TIẾP", "直播中") \
  X(sportsCategoryBasketball, "Basketball", "Bóng rổ", "篮球") \
  X(sportsCategorySoccer, "Soccer", "Bóng đá", "足球") \
  X(sportsCategoryHockey, "Hockey", "Khúc côn cầu", "冰球") \
  X(sportsCategoryCombat, "Combat / UFC", "Đối kháng / UFC", "格斗 / UFC") \
  X(sportsCategoryBaseball, "Baseball", "Bóng chày", "棒球") \
  X(sportsCategoryFootball, "Football", "Bóng bầu dục Mỹ", "美式橄榄球") \
  X(sportsCategoryRacing, "Racing / F1", "Đua xe / F1", "赛车 / F1") \
  X(sportsCategoryTennis, "Tennis", "Quần vợt", "网球") \
  X(sportsCategoryCricket, "Cricket", "Bóng cricket", "板球")
// clang-format on
