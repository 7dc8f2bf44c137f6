// Shaders of the example map.
textures/example/trim
{
	vxe_editorimage textures/example/trim.tga
	tesssize 64
	{
		map textures/example/trim.tga
	}
}

textures/example/crate
{
	surfaceparm detail
	{
		map textures/example/crate.tga
	}
}

textures/common/caulk
{
	vxe_editorimage textures/example/wall.tga
	surfaceparm nodraw
}

textures/common/origin
{
	vxe_editorimage textures/example/trim.tga
	surfaceparm nodraw
	surfaceparm origin
}
