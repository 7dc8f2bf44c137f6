textures/base/outdoor
{
zcomp_skylight 100 4
zcomp_sunext 1 0.9 0.8 100 30 60 3 16
zcomp_lightrgb 0.5 0.7 1
}
textures/base/round
{
zcomp_shadeangle 60
zcomp_lightmapbrightness 1.5
zcomp_texturesize 128 64
zcomp_nolightmap
zcomp_nofog
}
textures/base/bad
{
zcomp_skylight -1 x
zcomp_sunext 0 0 0 1e30 0 0 -5 100000
zcomp_lightrgb nan 1
zcomp_shadeangle 400
zcomp_texturesize 0
}
