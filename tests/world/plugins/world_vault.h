/* The secret of the world's vault streams: their playlists and keys are XOR-ed with this mask, which
 * only the world's decoder plugin (world_decoder.c) knows. Shared by the plugin and the world server. */
#ifndef TAVRO_WORLD_VAULT_H
#define TAVRO_WORLD_VAULT_H

#define WORLD_VAULT_MASK "tavro world vault 2026"

#endif
