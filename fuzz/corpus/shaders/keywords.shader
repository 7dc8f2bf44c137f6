textures/base/water
{
surfaceparm water
surfaceparm trans
cull none
tesssize 64
deformVertexes autosprite
zcomp_surfacelight 300
zcomp_lightsubdivide 32
zcomp_sun 1 0.9 0.8 200 45 60
zcomp_backsplash 10 24
zcomp_flare flareShader
zcomp_lightmapsamplesize 8
zcomp_globaltexture
zcomp_backshader textures/base/back
qer_editorimage textures/base/water.tga
zcomp_lightimage textures/base/glow
{
map $lightmap
rgbGen identity
}
}
textures/base/sky
{
surfaceparm sky
surfaceparm noimpact
surfaceparm nolightmap
zcomp_notjunc
zcomp_vertexscale 0.5
}
