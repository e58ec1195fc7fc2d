import QtQuick
import Tavro.Ui
import Tavro.Browse

// The Catalog hub: Movies, TV Shows, Anime and Asian Drama, each the filtered catalogue of its type
// (shared with the shell's own catalogue screens of that type), built when first chosen.
TvHubScreen {
    id: hub
    objectName: "catalog-hub"
    label: "Catalog"
    slotPrefix: "tv_catalog_hub_tab_"
    segments: [
        { title: L10n.texts.navMovies, icon: "movie" },
        { title: L10n.texts.navTvShows, icon: "tv" },
        { title: L10n.texts.navAnime, icon: "animation" },
        { title: L10n.texts.navAsianDrama, icon: "theater_comedy" }
    ]
    tabs: [movies, tvShows, anime, dramas]

    Component {
        id: movies
        TvFilteredBrowseScreen {
            objectName: "hub_browse_movies"
            focus: true
            runtime: hub.runtime
            mediaType: "movie"
            title: L10n.texts.navMovies
            icon: "movie"
            backAction: hub.backAction
        }
    }
    Component {
        id: tvShows
        TvFilteredBrowseScreen {
            objectName: "hub_browse_tv"
            focus: true
            runtime: hub.runtime
            mediaType: "tv"
            title: L10n.texts.navTvShows
            icon: "tv"
            backAction: hub.backAction
        }
    }
    Component {
        id: anime
        TvFilteredBrowseScreen {
            objectName: "hub_browse_anime"
            focus: true
            runtime: hub.runtime
            mediaType: "anime"
            title: L10n.texts.navAnime
            icon: "animation"
            backAction: hub.backAction
        }
    }
    Component {
        id: dramas
        TvFilteredBrowseScreen {
            objectName: "hub_browse_asian_drama"
            focus: true
            runtime: hub.runtime
            mediaType: "asian_drama"
            title: L10n.texts.navAsianDrama
            icon: "theater_comedy"
            backAction: hub.backAction
        }
    }
}
